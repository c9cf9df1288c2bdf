// What the project page gives each folder's tile and page.

import type { User } from '../../api/authClient';
import type { Company, Project } from '../../api/projects';
import type { ProjectFocus } from '../../platform/navigation';

export type FolderTileProps = { project: Project; onOpen: () => void };
/**
 * `focus`: the date or sheet the page opens on, when the navigation named one;
 * `onOpenFolder` opens another folder of the project, on `sheet` when given.
 */
export type FolderPageProps = {
  user: User;
  project: Project;
  companies: Company[];
  focus?: Pick<ProjectFocus, 'date' | 'sheet'>;
  onBack: () => void;
  onOpenFolder?: (folder: string, sheet?: string) => void;
};
