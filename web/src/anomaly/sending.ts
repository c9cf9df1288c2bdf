// Sheets reach the MOE as e-mail drafts the user sends from their own mail
// program: one sheet from the editor, or several of one register with a
// dispatch note. A sheet becomes "Envoyée" only once the user confirms.

import { anomalyClient, type AnomalySheet, type AnomalySheetView, type FaSignature } from '../api/anomaly';
import type { Project } from '../api/projects';
import { InvokeError } from '../api/transport';
import { plural } from '../lib/text';
import { anomalySheetFile, projectLine, sheetDrawingData } from './documents';
import { anomalySheetPdf, dispatchNotePdf } from './pdf';
import { anomalySheetPdfName } from './pdfText';
import { faRegister, faTitle, isClosedReprise, numberRanges, registerLabels, statusAfterSending, today } from './rules';

/** What the list page keeps until the user says whether the mails left. */
export type PendingBatch = { sheets: AnomalySheet[]; drafts: number; views: AnomalySheetView[]; reminder: boolean };

/** The sheet as sent: a sheet without `sent` is signed by the signer today. */
export const withSendingSignature = (sheet: AnomalySheet, signer: FaSignature, date = today()): AnomalySheet =>
  sheet.sent ? sheet : { ...sheet, sent: { name: signer.name, function: signer.function, date } };

export const signerText = (signer: FaSignature) => `${signer.name}\n${signer.function}`;

/** One sheet's draft; nothing is saved. */
export async function sendSheetDraft(project: Project, view: AnomalySheetView, signer: FaSignature): Promise<AnomalySheet> {
  const prepared = withSendingSignature(view.fa, signer);
  const file = await anomalySheetFile(project, prepared);
  await anomalyClient.mailDraft(view.id, file.bytes, file.name, signerText(signer));
  return prepared;
}

export const workWord = (label: string) => (label === 'VT' ? 'VT' : 'contrôles');

function sheetLine(sheet: AnomalySheet): string {
  let line = `- ${faTitle(sheet)} – ${sheet.poste}`;
  if (sheet.installationName) line += ` – ${sheet.installationName}`;
  line += ` – ${sheet.subject}`;
  if (isClosedReprise(sheet)) line += ' (REPRISE réalisée – pour information)';
  else if (sheet.blocking) line += ' (BLOQUANTE)';
  return line;
}

/** The subject and body of a batch; the sheets in number order. */
export function batchMail(sheets: readonly AnomalySheet[], project: Pick<Project, 'number' | 'name'>, signer: FaSignature, reminder: boolean) {
  const label = registerLabels[faRegister(sheets[0])];
  const count = sheets.length;
  const numbers = numberRanges(sheets.map((sheet) => sheet.number));
  const subject = `${reminder ? 'Relance – ' : ''}FA ${label} n°${numbers} – ${project.number} – ${count} ${plural(count, 'fiche')} d’anomalie`;
  const lines = sheets.map(sheetLine).join('\n');
  const closing = ['', 'Cordialement,', signer.name, signer.function, ''];
  if (reminder) {
    const body = [
      'Bonjour,',
      '',
      `Sauf erreur de notre part, nous n’avons pas reçu de retour pour les fiches d’anomalie suivantes du chantier ${project.name} (${project.number}) :`,
      '',
      lines,
      '',
      'Merci de nous retourner votre accusé de réception et votre décision (partie « Décision MOE »). Les fiches sont jointes à nouveau, avec le bordereau.',
      ...closing,
    ];
    return { subject, body: body.join('\n') };
  }
  const work = workWord(label);
  const blocking = sheets.filter((sheet) => sheet.blocking && !isClosedReprise(sheet));
  const reprises = sheets.filter(isClosedReprise);
  const body = [
    'Bonjour,',
    '',
    `Veuillez trouver ci-joint ${count} ${plural(count, 'fiche')} d’anomalie ${label} du chantier ${project.name} (${project.number}), avec le bordereau d’envoi :`,
    '',
    lines,
  ];
  if (blocking.length)
    body.push('', `Attention : FA ${plural(blocking.length, 'bloquante')} pour l’avancement des ${work} : n°${numberRanges(blocking.map((sheet) => sheet.number))}.`);
  body.push('');
  if (reprises.length) {
    const many = reprises.length > 1;
    body.push(
      `${many ? 'Reprises' : 'Reprise'} déjà ${many ? 'réalisées' : 'réalisée'} par nos équipes ${work}, ${many ? 'transmises' : 'transmise'} pour information et ${many ? 'clôturées' : 'clôturée'} : n°${numberRanges(reprises.map((sheet) => sheet.number))}.`,
      '',
    );
  }
  body.push(
    reprises.length === count ? 'Aucune décision n’est attendue.' : 'Merci de compléter la partie « Décision MOE » de chaque fiche et de nous la retourner.',
    ...closing,
  );
  return { subject, body: body.join('\n') };
}

/** The drafts of several sheets with their dispatch note; nothing is saved. */
export async function sendSheetsDraft(
  project: Project,
  views: readonly AnomalySheetView[],
  signer: FaSignature,
  reminder: boolean,
): Promise<{ sheets: AnomalySheet[]; drafts: number }> {
  const date = today();
  const sheets = views.map((view) => (reminder ? view.fa : withSendingSignature(view.fa, signer, date))).sort((a, b) => a.number - b.number);
  const label = registerLabels[faRegister(sheets[0])];
  if (sheets.some((sheet) => registerLabels[faRegister(sheet)] !== label)) throw new InvokeError('Envoyez les FA VT et les FA contrôles séparément.', 'Validation');
  const common = await sheetDrawingData(project, sheets[0], { withPhotos: false });
  const note = dispatchNotePdf(sheets, {
    logo: common.logo,
    chantier: projectLine(project),
    signer: `${signer.name} (${signer.function})`,
    date,
    reminder,
    fonts: common.fonts,
  });
  const files = [{ name: `${reminder ? 'Relance' : 'Bordereau'} FA ${label} ${project.number} ${date}.pdf`, bytes: note }];
  for (const sheet of sheets) {
    const { photos } = await sheetDrawingData(project, { ...sheet, sent: null });
    files.push({ name: anomalySheetPdfName(sheet, project.number), bytes: anomalySheetPdf(sheet, { ...common, photos }) });
  }
  const { subject, body } = batchMail(sheets, project, signer, reminder);
  const drafts = await anomalyClient.mailBatch(project.id, files, subject, body);
  return { sheets, drafts: drafts.length };
}

/**
 * Saves each confirmed sheet as sent, in the order of the list; the first
 * failure stops and is thrown, the sheets saved before it told to `onSaved`.
 */
export async function confirmBatchSending(projectId: string, pending: PendingBatch, onSaved: (id: string) => void): Promise<void> {
  for (const view of pending.views) {
    const prepared = pending.sheets.find((sheet) => sheet.number === view.fa.number);
    if (!prepared) continue;
    await anomalyClient.save(projectId, view.id, view.revision, { ...view.fa, sent: prepared.sent, status: statusAfterSending(prepared) });
    onSaved(view.id);
  }
}
