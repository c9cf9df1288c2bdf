// The export of a shown situation: the working copy checked, the company's
// logo prepared, the PDF or SVG written and stored where the user chooses.

import { dialogClient } from '../api/dialog';
import { companiesClient } from '../api/companies';
import { type Project } from '../api/projects';
import { geoClient } from '../api/geo';
import { geoPlanPdf, geoPlanSvg, type GeoLogo } from './exports';
import { prepareGeoLogo } from './helpers';
import type { GeoPlan } from './model';
import { applyPendingEdits, checkGeoPlanBeforeSave, GeoRefusal, type PendingEdits } from './planChecks';

export type ExportChoice = { format: 'pdf' | 'svg'; paper: 'A3' | 'A4'; tiled: boolean };

async function companyLogo(project: Project): Promise<GeoLogo | null> {
  try {
    const company = (await companiesClient.list()).find((candidate) => candidate.id === project.companyId);
    if (!company?.logoHash) return null;
    const address = await companiesClient.logo(company.logoHash);
    return await prepareGeoLogo(await (await fetch(address)).blob());
  } catch {
    return null;
  }
}

/** Writes the export; false when the user chose no file. */
export async function exportSituation(shown: GeoPlan, draft: PendingEdits, dirty: boolean, project: Project, choice: ExportChoice): Promise<boolean> {
  const checked = checkGeoPlanBeforeSave(applyPendingEdits(shown, draft));
  const plan = dirty ? { ...checked, name: `${checked.name} — travail non enregistré` } : checked;
  const logo = await companyLogo(project);
  let bytes: Uint8Array;
  if (choice.format === 'svg') bytes = new TextEncoder().encode(geoPlanSvg(plan, project.name, { logo }));
  else {
    const result = geoPlanPdf(plan, project.name, { logo, paper: choice.paper, actualSize: choice.tiled });
    if ('error' in result) throw new GeoRefusal(result.error);
    bytes = result.bytes;
  }
  const path = await dialogClient.saveFile({ defaultPath: `situation-geographique.${choice.format}`, filters: [{ name: choice.format.toUpperCase(), extensions: [choice.format] }] });
  if (!path) return false;
  await geoClient.export(project.id, path, bytes);
  return true;
}
