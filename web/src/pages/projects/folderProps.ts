// What the project page gives each folder's tile and page.

import type { User } from '../../api/authClient';
import type { Company, Project } from '../../api/projects';

export type FolderTileProps = { project: Project; onOpen: () => void };
export type FolderPageProps = { user: User; project: Project; companies: Company[]; onBack: () => void };
