// What the anomaly sheets read of the project's notebooks: the reserves'
// photos and the visa signatures.

import { cahierVtClient, type CahierAnswer } from '../api/cahierVt';

type Reserve = { id: string; photos?: { id: string }[] };

export const notebookReserves = (notebook: CahierAnswer): Reserve[] =>
  Array.isArray(notebook.cahier.reserves) ? (notebook.cahier.reserves as Reserve[]) : [];

export const notebookSignatures = (notebook: CahierAnswer): Record<string, unknown> => {
  const signatures = notebook.cahier.signatures;
  return signatures && typeof signatures === 'object' ? (signatures as Record<string, unknown>) : {};
};

export const projectNotebooks = (projectId: string) => cahierVtClient.list(projectId).then((listing) => listing.items);

/** The photo identifiers of one reserve of one notebook, in order, or none when not found. */
export function reservePhotoIds(notebooks: readonly CahierAnswer[], cahierId: string, reserveId: string): string[] | undefined {
  const notebook = notebooks.find((entry) => entry.id === cahierId);
  const reserve = notebook ? notebookReserves(notebook).find((entry) => entry.id === reserveId) : undefined;
  return reserve ? (reserve.photos ?? []).map((photo) => photo.id) : undefined;
}
