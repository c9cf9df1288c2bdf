// Field mode's material survey on a survey fiche: one card per material, an
// editor sheet per card, and the label scanner that fills a card.

import { useEffect, useMemo, useState } from 'react';
import { cahierVtClient } from '../api/cahierVt';
import { confirmDialog } from '../components/confirmDialog';
import { DatePicker } from '../components/DatePicker';
import { canvasToJpeg } from '../notebook/labels/barcodes';
import { firstAnnotation } from '../notebook/labels/LabelScanDialog';
import { scanBeep } from '../notebook/labels/scanBeep';
import { surveyFamily } from '../notebook/material/materialRules';
import { materialOf, newMaterialRow, type MaterialRow } from '../notebook/material/rows';
import type { Fiche, Notebook } from '../notebook/model';
import { ns1RefreshWithin } from '../ns1/ns1Refresh';
import { FieldScanner, type ScannedLabel } from './FieldScanner';
import { useNs1Resolver } from '../notebook/material/ns1Resolver';
import { cardDetails, cardTitle, readIntoCard, rememberDesignation, surveyHeading } from './fieldSurvey';

type Field = { key: keyof MaterialRow & string; label: string; hint?: string; max: number; date?: boolean; half?: boolean };

export const FIELD_GROUPS: readonly { title: string; fields: readonly Field[] }[] = [
  {
    title: 'Identification',
    fields: [
      { key: 'designation', label: 'Désignation / type', max: 120 },
      { key: 'symbol', label: 'Symbole', hint: '8 chiffres', max: 20, half: true },
      { key: 'maker', label: 'Constructeur', hint: '4 lettres', max: 20, half: true },
      { key: 'seriesLetter', label: 'Série lettre', hint: '3 lettres', max: 10, half: true },
      { key: 'seriesNumber', label: 'Série n°', hint: '5 chiffres', max: 20, half: true },
    ],
  },
  {
    title: 'Dates',
    fields: [
      { key: 'manufactured', label: 'Fabrication', max: 10, date: true, half: true },
      { key: 'functionDate', label: 'Mise en fonction', max: 10, date: true, half: true },
    ],
  },
  {
    title: 'Emplacement',
    fields: [
      { key: 'function', label: 'Fonction', hint: '50 caractères au plus', max: 50 },
      { key: 'line', label: 'Ligne', max: 30, half: true },
      { key: 'pk', label: 'PK', max: 30, half: true },
      { key: 'repere', label: 'Repère de l’installation', max: 120 },
    ],
  },
];

type Note = { tone: 'busy' | 'done' | 'error'; text: string };

/** How long a scanned relay waits for the NS1 refresh before its designation is looked up. */
const NS1_REFRESH_WAIT_MS = 4_000;

export type FieldSurveyProps = { fiche: Fiche; canFill: boolean; online: boolean; projectId: string; change: (apply: (copy: Notebook) => void) => void };

export function FieldSurvey({ fiche, canFill, online, projectId, change }: FieldSurveyProps) {
  const rows = materialOf(fiche);
  const relay = surveyFamily(fiche) === 'Relais NS1';
  const [open, setOpen] = useState<string | null>(null);
  const [typed, setTyped] = useState(false);
  /** The card the scanner fills: an identifier, "new" for a card still to create. */
  const [scanning, setScanning] = useState<string | null>(null);
  const [note, setNote] = useState<Note | null>(null);
  const beep = useMemo(scanBeep, []);
  const { findScanned, findDesignation } = useNs1Resolver();
  const ns1 = useMemo(() => ({ bySymbol: (symbol: string) => findScanned(symbol, ''), byDesignation: findDesignation }), [findScanned, findDesignation]);
  useEffect(() => () => beep.dispose(), [beep]);

  const editRows = (apply: (rows: MaterialRow[]) => MaterialRow[]) =>
    change((copy) => {
      copy.fiches[0].material = apply(materialOf(copy.fiches[0]));
    });
  const setField = (id: string, key: keyof MaterialRow, value: string) => editRows((list) => list.map((row) => (row.id === id ? { ...row, [key]: value } : row)));

  const openEditor = (id: string) => {
    setOpen(id);
    setTyped(false);
    setNote(null);
  };
  const closeEditor = () => {
    const row = rows.find((candidate) => candidate.id === open);
    if (row && typed) rememberDesignation(row.symbol.trim(), row.designation);
    setOpen(null);
  };
  const addCard = () => {
    const row = newMaterialRow();
    editRows((list) => [...list, row]);
    openEditor(row.id);
    return row;
  };
  const startScan = (target: string) => {
    beep.prepare();
    setScanning(target);
  };

  const readLabel = async ({ reading, frame }: ScannedLabel) => {
    beep.play();
    const card = scanning === 'new' || !rows.some((row) => row.id === scanning) ? addCard() : rows.find((row) => row.id === scanning)!;
    setScanning(null);
    setOpen(card.id);
    setNote({ tone: 'busy', text: 'Lecture des codes-barres…' });
    try {
      const ocr = async () => {
        setNote({ tone: 'busy', text: 'Lecture du texte de l’étiquette…' });
        const bytes = await canvasToJpeg(frame, 0.9);
        return firstAnnotation(await cahierVtClient.ocr(projectId, 'label', { name: 'etiquette.jpg', mime: 'image/jpeg', bytes: Array.from(bytes) }));
      };
      if (relay && online) await ns1RefreshWithin(NS1_REFRESH_WAIT_MS);
      const outcome = await readIntoCard(card, rows, { reading }, online, ocr, ns1);
      if (outcome.card) editRows((list) => list.map((row) => (row.id === card.id ? outcome.card! : row)));
      setNote({ tone: outcome.card ? 'done' : 'error', text: outcome.report });
    } catch (failure) {
      setNote({ tone: 'error', text: `Lecture impossible : ${failure instanceof Error ? failure.message : String(failure)}` });
    }
  };

  const remove = async (row: MaterialRow) => {
    const confirmed = await confirmDialog({ title: 'Supprimer ce matériel du relevé ?', message: `${cardTitle(row)} sera retiré du relevé.`, confirm: 'Supprimer', danger: true });
    if (!confirmed) return;
    editRows((list) => list.filter((candidate) => candidate.id !== row.id));
    setOpen(null);
  };

  const index = rows.findIndex((row) => row.id === open);
  const editing = index >= 0 ? rows[index] : undefined;

  return (
    <section className="field-survey" aria-label="Relevé du matériel">
      <h3>{surveyHeading(fiche.materialKind, rows.length)}</h3>
      {rows.length === 0 ? (
        canFill ? (
          <p className="field-survey-empty">
            <strong>Relevé vide</strong> Ajoutez une carte par matériel : désignation, symbole, constructeur, série et repère.
          </p>
        ) : (
          <p className="mission-muted">Aucun matériel relevé.</p>
        )
      ) : (
        <ul className="field-survey-cards">
          {rows.map((row) => (
            <li key={row.id}>
              <button type="button" className="field-target" onClick={() => openEditor(row.id)}>
                <strong>{cardTitle(row)}</strong>
                <span className="mission-muted">{cardDetails(row)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {canFill ? (
        <div className="field-survey-add">
          {relay ? (
            <>
              <button type="button" className="button button-primary" onClick={() => startScan('new')}>
                 Scanner
              </button>
              <button type="button" className="button button-outline" onClick={addCard}>
                 Ajouter à la main
              </button>
            </>
          ) : (
            <button type="button" className="button button-primary" onClick={addCard}>
               Ajouter un matériel
            </button>
          )}
        </div>
      ) : null}
      {editing && !scanning ? (
        <div className="field-sheet" role="dialog" aria-label={`Matériel ${index + 1} sur ${rows.length}`}>
          <span className="mission-muted">
            Matériel {index + 1} sur {rows.length}
          </span>
          <h3>{cardTitle(editing)}</h3>
          {relay && canFill ? (
            <button type="button" className="button button-outline" onClick={() => startScan(editing.id)}>
              {editing.scan ? 'Rescanner l’étiquette' : 'Scanner l’étiquette'} <small>Lecture automatique des codes-barres</small>
            </button>
          ) : null}
          {note ? (
            <p className="cvt-banner" data-tone={note.tone === 'error' ? 'warning' : 'info'} role="status">
              {note.tone === 'busy' ? <strong>Lecture en cours </strong> : note.tone === 'done' ? <strong>Étiquette lue </strong> : null}
              {note.text}
            </p>
          ) : null}
          {FIELD_GROUPS.map((group) => (
            <fieldset key={group.title} className="field-survey-group">
              <legend>{group.title}</legend>
              {group.fields.map((field) => (
                <label key={field.key} className={`cvt-field${field.half ? ' is-half' : ''}`}>
                  <span className="cvt-field-label">
                    {field.label}
                    {field.hint ? <small> {field.hint}</small> : null}
                  </span>
                  {field.date ? (
                    <DatePicker aria-label={field.label} disabled={!canFill} value={String(editing[field.key] ?? '')} onChange={(event) => setField(editing.id, field.key, event.target.value)} />
                  ) : (
                    <input
                      className="cvt-input"
                      maxLength={field.max}
                      disabled={!canFill}
                      value={String(editing[field.key] ?? '')}
                      onChange={(event) => {
                        if (field.key === 'designation') setTyped(true);
                        setField(editing.id, field.key, event.target.value.slice(0, field.max));
                      }}
                    />
                  )}
                </label>
              ))}
            </fieldset>
          ))}
          <div className="field-sheet-actions">
            {canFill ? (
              <button type="button" className="button button-danger" onClick={() => void remove(editing)}>
                 Supprimer
              </button>
            ) : null}
            <button type="button" className="button button-primary" data-terrain-back="" onClick={closeEditor}>
              Terminé
            </button>
          </div>
        </div>
      ) : null}
      {scanning ? <FieldScanner onLabel={(label) => void readLabel(label)} onClose={() => setScanning(null)} /> : null}
    </section>
  );
}
