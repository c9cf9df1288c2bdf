// The week PDF of the planning: A4 landscape, one table of the seven days
// with their events, then the points to check, and a page footer.

import { jsPDF } from 'jspdf';
import { autoTable, type RowInput } from 'jspdf-autotable';
import { pdfSafeText } from '../anomaly/pdfText';
import { longDate } from '../components/dates';
import { addDays, interval, isLeave, kindOf, twoDigits as pad, weekNumber, type Issue, type PlanningEvent } from '../api/planningEvents';
import { titledPdfBytes } from '../print/pdfInfo';

type Rgb = [number, number, number];
const DARK: Rgb = [32, 55, 68];
const MARGIN = 12;

export type WeekScope = { projectNumber: string; projectName: string; agentName?: string; monday: Date; now: Date };
export type WeekEvent = { id: string; event: PlanningEvent };

const hexColour = (hex: string): Rgb => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as Rgb;
const clock = (moment: number) => {
  const date = new Date(moment);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
};

/** Leave first, then by start. */
export const dayOrder = (a: WeekEvent, b: WeekEvent) =>
  Number(isLeave(b.event.kind)) - Number(isLeave(a.event.kind)) || (interval(a.event)?.[0] ?? 0) - (interval(b.event)?.[0] ?? 0);

/** The hours of an event on the day starting at `dayStart`: "Journée", or its part of that day. */
export function hoursOnDay(event: PlanningEvent, dayStart: number): string {
  if (event.allDay) return 'Journée';
  const span = interval(event);
  if (!span) return '';
  const dayEnd = addDays(new Date(dayStart), 1).getTime();
  const from = span[0] < dayStart ? '00:00' : clock(span[0]);
  const to = span[1] > dayEnd ? '24:00' : clock(span[1]);
  return `${from} – ${to}`;
}

export const weekPdfName = (projectNumber: string, week: number, agentName?: string) =>
  `Planning ${projectNumber} semaine ${week}${agentName ? ` ${agentName}` : ''}.pdf`;

/** The week's PDF bytes; `issues` by event id. */
export function weekPdf(events: readonly WeekEvent[], issues: ReadonlyMap<string, Issue[]>, scope: WeekScope): Uint8Array {
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'landscape', compress: true });
  const width = doc.internal.pageSize.getWidth();
  const height = doc.internal.pageSize.getHeight();
  const text = (value: string) => pdfSafeText(value);
  const week = weekNumber(scope.monday);
  const project = [scope.projectNumber, scope.projectName].filter(Boolean).join(' · ');
  const sunday = addDays(scope.monday, 6);

  doc.setTextColor(...DARK);
  doc.setFont('helvetica', 'bold').setFontSize(16);
  doc.text(text(`Planning · semaine ${week}`), MARGIN, 16);
  doc.setFont('helvetica', 'normal').setFontSize(10);
  const subtitle = `${project} · du ${longDate(scope.monday)} au ${longDate(sunday)}${scope.agentName ? ` · ${scope.agentName}` : ''}`;
  doc.text(text(subtitle), MARGIN, 22);
  const edited = `Édité le ${scope.now.toLocaleDateString('fr-FR')} à ${pad(scope.now.getHours())}:${pad(scope.now.getMinutes())}`;
  doc.text(text(edited), width - MARGIN, 22, { align: 'right' });

  const live = events.filter(({ event }) => !event.deleted);
  const body: RowInput[] = [];
  for (let day = 0; day < 7; day += 1) {
    const date = addDays(scope.monday, day);
    const dayStart = date.getTime();
    const dayEnd = addDays(date, 1).getTime();
    body.push([{ content: text(longDate(date)), colSpan: 6, styles: { fontStyle: 'bold', fillColor: [236, 242, 245] } }]);
    const today = live.filter(({ event }) => {
      const span = interval(event);
      return span !== undefined && span[0] < dayEnd && dayStart < span[1];
    });
    if (today.length === 0) body.push([{ content: '—', colSpan: 6, styles: { textColor: [140, 150, 158] } }]);
    for (const { event } of [...today].sort(dayOrder)) {
      const kind = kindOf(event.kind);
      const grey = event.cancelled ? { textColor: [150, 150, 150] as Rgb } : {};
      const preparation = [
        event.authorization.trim() ? `Autorisation : ${event.authorization}` : '',
        event.contact.trim() ? `Contact : ${event.contact}` : '',
        event.equipment.trim() ? `Matériel : ${event.equipment}` : '',
        event.notes.trim() ? event.notes : '',
      ].filter(Boolean);
      body.push([
        { content: hoursOnDay(event, dayStart), styles: grey },
        { content: text(kind.label), styles: { fontStyle: 'bold', textColor: hexColour(kind.colour) } },
        { content: text(`${event.cancelled ? '[ANNULÉ] ' : ''}${event.title}`), styles: grey },
        { content: text(event.location), styles: grey },
        { content: text(event.assignees.map((a) => a.name).join(', ')), styles: grey },
        { content: text(preparation.join('\n')), styles: grey },
      ]);
    }
  }
  autoTable(doc, {
    startY: 27,
    margin: { left: MARGIN, right: MARGIN, bottom: 14 },
    theme: 'grid',
    styles: { font: 'helvetica', fontSize: 8.5, cellPadding: 1.6, lineColor: [205, 214, 220], valign: 'top', textColor: DARK },
    headStyles: { textColor: [255, 255, 255], fontStyle: 'bold', fillColor: DARK },
    columnStyles: { 0: { cellWidth: 24 }, 1: { cellWidth: 28 }, 2: { cellWidth: 62 }, 3: { cellWidth: 48 }, 4: { cellWidth: 48 }, 5: { cellWidth: 'auto' } },
    head: [['Horaires', 'Type', 'Intitulé', 'Lieu', 'Agents', 'Autorisation · contact · consignes']],
    body,
  });

  const flagged = live.filter(({ id }) => (issues.get(id) ?? []).length > 0);
  if (flagged.length > 0) {
    const finalY = (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;
    autoTable(doc, {
      startY: finalY + 6,
      margin: { left: MARGIN, right: MARGIN, bottom: 14 },
      theme: 'grid',
      styles: { font: 'helvetica', fontSize: 8.5, cellPadding: 1.6, lineColor: [205, 214, 220], valign: 'top', textColor: DARK },
      headStyles: { textColor: [154, 52, 18], fillColor: [251, 233, 222], fontStyle: 'bold' },
      head: [['Points à vérifier']],
      body: flagged.map(({ id, event }) => {
        const start = interval(event);
        const when = start ? ` (${longDate(new Date(start[0]))})` : '';
        return [text(`${event.title}${when} : ${(issues.get(id) ?? []).map((issue) => issue.text).join(' ; ')}`)];
      }),
    });
  }

  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    doc.setFont('helvetica', 'normal').setFontSize(8).setTextColor(120, 136, 146);
    doc.text(text(`Corvantile Studio · ${project} · page ${page}/${pages}`), width - MARGIN, height - 6, { align: 'right' });
  }
  return titledPdfBytes(doc, weekPdfName(scope.projectNumber, week, scope.agentName).replace(/\.pdf$/, ''), project);
}
