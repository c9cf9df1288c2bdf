// Who may write a project's ITE zones, and attach to it the zones kept without a project.

import type { User } from '../api/authClient';
import type { Project } from '../api/projects';
import { canEditProject, isOpen } from '../pages/projects/projectRules';

/** Any role but a reader, on a project in preparation or active. */
export const mayWriteIte = (user: Pick<User, 'role'>, project: Pick<Project, 'status'>): boolean => user.role !== 'reader' && isOpen(project.status);

/** A user who may edit the project (neither a reader nor its VT agent), on a project in preparation or active. */
export const mayAttachIte = (user: Pick<User, 'role'>, project: Pick<Project, 'status' | 'role'>): boolean =>
  canEditProject(user, project) && isOpen(project.status);
