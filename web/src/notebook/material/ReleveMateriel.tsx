// The body of a material survey fiche: the survey kind, one row per piece of
// material, and for NS1 relay surveys each row's marker resolved against the
// NS1 catalogue, its label reading and the scanning dialog. Every change goes
// through the notebook page's update.

import { Fragment, useEffect, useMemo, useState } from 'react';
import { DatePicker } from '../../components/DatePicker';
import { TrashIcon } from '../../components/icons';
import { HScroll } from '../fiches/HScroll';
import { LabelScanDialog } from '../labels/LabelScanDialog';
import { boundedField } from '../labels/labelParsers';
import { scanBeep } from '../labels/scanBeep';
import type { Fiche, Notebook } from '../model';
import { materialKindLabels } from '../words';
import { applyReading, lookupMarker, materialColumns, materialIssues, rowFamily, surveyFamily, type MaterialColumn } from './materialRules';
import { useNs1Resolver, type Ns1Resolver } from './ns1Resolver';
import { hasReading, materialOf, newMaterialRow, type MaterialRow, type Ns1Match } from './rows';

export type ReleveMaterielProps = {
  fiche: Fiche;
  /** The fiche's position in the notebook's `fiches`. */
  ficheIndex: number;
  update: (apply: (copy: Notebook) => void) => void;
  permissions: { configure: boolean; point: boolean };
  projectId: string;
};

const IMPORT_NOTE_ID = 'cvm-import-note';

export function ReleveMateriel({ fiche, ficheIndex, update, permissions, projectId }: ReleveMaterielProps) {
  const resolver = useNs1Resolver();
  const rows = materialOf(fiche);
  const relay = surveyFamily(fiche) === 'Relais NS1';
  const [entries, setEntries] = useState<ReadonlyMap<string, Ns1Match | null>>(new Map());
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [scanning, setScanning] = useState<string | null>(null);
  const beep = useMemo(scanBeep, []);
  useEffect(() => () => beep.dispose(), [beep]);

  // Every distinct marker of the rows, resolved again when the rows or the resolver change.
  const markerList = [...new Set(rows.map((row) => (row.ns1Marker ?? '').trim()).filter(Boolean))].sort().join('\n');
  const { resolve } = resolver;
  useEffect(() => {
    let current = true;
    const markers = markerList ? markerList.split('\n') : [];
    Promise.all(markers.map(async (marker) => [marker, await resolve(marker).catch(() => null)] as const)).then((found) => current && setEntries(new Map(found)));
    return () => void (current = false);
  }, [markerList, resolve]);

  // A change of this fiche in the notebook copy; nothing when the fiche moved away meanwhile.
  const changeFiche = (apply: (target: Fiche, copy: Notebook) => void) =>
    update((copy) => {
      const target = copy.fiches[ficheIndex];
      if (target?.id === fiche.id) apply(target, copy);
    });
  const changeRows = (apply: (rows: MaterialRow[]) => void) =>
    changeFiche((target) => {
      if (!Array.isArray(target.material)) target.material = [];
      apply(target.material as MaterialRow[]);
    });
  const changeRow = (id: string, apply: (row: MaterialRow) => void) =>
    changeRows((list) => {
      const row = list.find((candidate) => candidate.id === id);
      if (row) apply(row);
    });

  const commitMarker = async (row: MaterialRow, typed: string) => {
    const marker = boundedField(typed.trim());
    if (marker === (row.ns1Marker ?? '')) return;
    changeRow(row.id, (target) => void (target.ns1Marker = marker));
    const entry = lookupMarker(marker) ? await resolver.resolve(marker).catch(() => null) : null;
    setEntries((known) => new Map(known).set(marker, entry));
    if (!entry) return;
    changeRow(row.id, (target) => {
      target.designation = boundedField(entry.designation);
      if (entry.symbol && !hasReading(target)) target.symbol = entry.symbol;
    });
  };

  const families = new Map<string, number>();
  for (const row of rows) families.set(rowFamily(row, entries), (families.get(rowFamily(row, entries)) ?? 0) + 1);
  const familyNames = [...families.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const shown = rows.filter((row) => !hidden.has(rowFamily(row, entries)));
  const readCount = rows.filter(hasReading).length;
  const columnCount = materialColumns.length + (relay ? 2 : 0) + (permissions.point ? 1 : 0);

  return (
    <div className="cvm-survey">
      <div className="cvm-bar">
        <fieldset className="cvm-kinds" disabled={!permissions.configure}>
          <legend>Nature du relevé</legend>
          {materialKindLabels.map((item) => (
            <label key={item.kind}>
              <input
                type="radio"
                name={`cvm-kind-${fiche.id}`}
                checked={fiche.materialKind === item.kind}
                onChange={() => changeFiche((target) => void (target.materialKind = item.kind))}
              />
              {item.label}
            </label>
          ))}
        </fieldset>
        <p className="cvm-family">{surveyFamily(fiche)}</p>
        <p className="cvm-count">
          {rows.length} matériel(s)
          {relay ? ` · ${readCount} étiquette(s) relevée(s)` : ''}
        </p>
        {relay && permissions.point ? (
          <div className="cvm-bar-actions">
            <button type="button" className="button button-outline" disabled aria-describedby={IMPORT_NOTE_ID}>
              Importer depuis le schéma
            </button>
            <button type="button" className="button button-primary" disabled={rows.length === 0} onClick={() => setScanning('next')}>
              Scanner les étiquettes
            </button>
          </div>
        ) : null}
      </div>
      {relay ? (
        <p className="cvt-muted" id={IMPORT_NOTE_ID}>
          <strong>Import de schéma temporairement désactivé</strong> : les essais OCR ont donné des positions et des repères incorrects. Ajoutez les matériels et saisissez leurs
          repères NS1 pour utiliser le catalogue, puis scannez les étiquettes.
        </p>
      ) : null}
      {familyNames.length > 1 ? (
        <fieldset className="cvm-filter">
          <legend>Filtrer par type de matériel</legend>
          {familyNames.map((family) => (
            <label key={family}>
              <input
                type="checkbox"
                checked={!hidden.has(family)}
                onChange={(event) =>
                  setHidden((before) => {
                    const next = new Set(before);
                    if (event.target.checked) next.delete(family);
                    else next.add(family);
                    return next;
                  })
                }
              />
              {family} ({families.get(family)})
            </label>
          ))}
        </fieldset>
      ) : null}
      <HScroll label="Tableau du relevé">
        <table className="cvf-table cvm-table cvt-hscroll-sticky" data-actions={permissions.point ? '' : undefined}>
          <thead>
            <tr>
              {relay ? <Heading heading="Repère NS1" hint="catalogue" width={80} /> : null}
              {materialColumns.map((column) => (
                <Heading key={column.key} heading={column.heading} hint={column.hint} width={column.width} />
              ))}
              {relay ? <Heading heading="Étiquette" hint="" width={120} /> : null}
              {permissions.point ? (
                <th scope="col">
                  <span className="cvf-hidden">Actions</span>
                </th>
              ) : null}
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={columnCount} className="cvm-empty">
                  {relay
                    ? 'Ajoutez une ligne et saisissez le repère NS1 : désignation et symbole viennent du catalogue.'
                    : 'Ajoutez une ligne par matériel : désignation, symbole, constructeur, série et repère de l’installation.'}
                </td>
              </tr>
            ) : null}
            {shown.map((row) => {
              const marker = (row.ns1Marker ?? '').trim();
              const entry = marker ? entries.get(marker) : undefined;
              const issues = materialIssues(row, rows, entry);
              return (
                <Fragment key={row.id}>
                  <tr data-issues={issues.length > 0 ? '' : undefined}>
                    {relay ? (
                      <td>
                        <MarkerInput row={row} enabled={permissions.point} onCommit={(typed) => void commitMarker(row, typed)} />
                        {marker && entries.has(marker) && entry === null ? <small className="cvm-flag">Inconnu</small> : null}
                        {entry && !entry.symbol ? (
                          <small className="cvm-flag" title={entry.symbolNote}>
                            Symbole ?
                          </small>
                        ) : null}
                      </td>
                    ) : null}
                    {materialColumns.map((column) => (
                      <td key={column.key}>
                        <CellInput column={column} row={row} enabled={permissions.point} onChange={(value) => changeRow(row.id, (target) => void (target[column.key] = value))} />
                      </td>
                    ))}
                    {relay ? (
                      <td className="cvm-label-cell">
                        {hasReading(row) ? (
                          <span className="cvm-chip" title={row.scan} data-warning={issues.length > 0 ? '' : undefined}>
                            {row.scanSource === 'carton' ? 'Carton' : 'Matériel'}
                          </span>
                        ) : (
                          '—'
                        )}
                        {issues.map((issue) => (
                          <small key={issue} className="cvm-issue">
                            {issue}
                          </small>
                        ))}
                        {row.origin ? (
                          <small className="cvt-muted" title={row.origin}>
                            {row.origin}
                          </small>
                        ) : null}
                      </td>
                    ) : null}
                    {permissions.point ? (
                      <td className="cvm-row-actions">
                        {relay ? (
                          <button type="button" className="button button-outline cvm-scan-button" aria-label={`Scanner l’étiquette ${row.function}`} onClick={() => setScanning(row.id)}>
                            Scanner l’étiquette
                          </button>
                        ) : null}
                        <button type="button" className="icon-button" aria-label="Supprimer la ligne" onClick={() => changeRows((list) => void list.splice(list.findIndex((item) => item.id === row.id), 1))}>
                          <TrashIcon size={16} />
                        </button>
                      </td>
                    ) : null}
                  </tr>
                  {!relay && issues.length > 0 ? (
                    <tr className="cvm-issue-row">
                      <td colSpan={columnCount}>{issues.join(' · ')}</td>
                    </tr>
                  ) : null}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </HScroll>
      {permissions.point ? (
        <button type="button" className="button button-outline cvm-add" onClick={() => changeRows((list) => void list.push(newMaterialRow()))}>
          Ajouter un matériel
        </button>
      ) : null}
      <p className="cvt-muted cvm-foot">
        Point géographique (ligne, PK + Dm, repère) : imprimé sur la fiche 39 ; le repère est celui de l’installation vérifiée.
        {relay ? ` ${resolver.symbolsStatus}` : ''}
      </p>
      {scanning !== null ? (
        <ScanDialog
          rows={rows}
          start={scanning}
          entries={entries}
          projectId={projectId}
          resolver={resolver}
          beep={beep}
          onClose={() => setScanning(null)}
          onApply={(rowId, scanned, reserve, entry) => changeFiche((_target, copy) => applyReading(copy, ficheIndex, rowId, scanned, reserve, entry))}
        />
      ) : null}
    </div>
  );
}

type ScanDialogProps = {
  rows: MaterialRow[];
  start: string;
  entries: ReadonlyMap<string, Ns1Match | null>;
  projectId: string;
  resolver: Ns1Resolver;
  beep: ReturnType<typeof scanBeep>;
  onClose: () => void;
  onApply: Parameters<typeof LabelScanDialog>[0]['onApply'];
};

/** The scanning dialog, its beep prepared each time it opens. */
function ScanDialog({ rows, start, entries, projectId, resolver, beep, onClose, onApply }: ScanDialogProps) {
  useEffect(() => beep.prepare(), [beep]);
  return <LabelScanDialog projectId={projectId} rows={rows} start={start} markerEntries={entries} onApply={onApply} onClose={onClose} beep={beep} findScanned={resolver.findScanned} />;
}

function Heading({ heading, hint, width }: { heading: string; hint: string; width: number | null }) {
  return (
    <th scope="col" style={width ? { minWidth: width } : undefined}>
      {heading}
      {hint ? <small className="cvm-hint">{hint}</small> : null}
    </th>
  );
}

function MarkerInput({ row, enabled, onCommit }: { row: MaterialRow; enabled: boolean; onCommit: (typed: string) => void }) {
  const [typed, setTyped] = useState(row.ns1Marker ?? '');
  useEffect(() => setTyped(row.ns1Marker ?? ''), [row.ns1Marker]);
  return (
    <input
      className="cvt-input"
      aria-label={`Repère NS1 ${row.function}`.trim()}
      placeholder="290"
      maxLength={300}
      style={{ width: 80 }}
      value={typed}
      disabled={!enabled}
      onChange={(event) => setTyped(event.target.value)}
      onBlur={() => typed.trim() !== (row.ns1Marker ?? '') && onCommit(typed)}
    />
  );
}

function CellInput({ column, row, enabled, onChange }: { column: MaterialColumn; row: MaterialRow; enabled: boolean; onChange: (value: string) => void }) {
  const name = `${column.heading} ${row.function}`.trim();
  const value = String(row[column.key] ?? '');
  if (column.input === 'date') return <DatePicker aria-label={name} value={value} disabled={!enabled} onChange={(event) => onChange(event.target.value)} />;
  return (
    <input
      className="cvt-input"
      aria-label={name}
      value={value}
      disabled={!enabled}
      style={{ width: column.width ?? 120 }}
      onChange={(event) => onChange(boundedField(event.target.value))}
    />
  );
}
