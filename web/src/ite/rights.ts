// Who may write a project's ITE zones.

import type { User } from '../api/authClient';
import type { Project } from '../api/projects';
import { isOpen } from '../pages/projects/projectRules';

/** Any role but a reader, on a project in preparation or active. */
export const mayWriteIte = (user: Pick<User, 'role'>, project: Pick<Project, 'status'>): boolean => user.role !== 'reader' && isOpen(project.status);
