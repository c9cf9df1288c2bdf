// What the site and installation editor is opened with: a new record, and the
// project's country, which centres the address and position searches.

import countries from 'virtual:countries';
import type { Project, ProjectRecord, RecordKind } from '../../api/projects';

export const emptyRecord = (projectId: string, kind: RecordKind): ProjectRecord => ({ id: null, projectId, kind, parentId: null, equipmentId: null, revision: null, fields: {} });

export function projectArea(project: Project) {
  const code = project.details.country ?? '';
  const name = countries.find((country) => country.code === code)?.name;
  return name ? { code, name } : undefined;
}
