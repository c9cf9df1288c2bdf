// "Importer le tableau de recherche": the workbook chosen or dropped, its
// sheet, the plan with the rows set aside, and "Créer" which appends the
// fiches. Nothing reaches the notebook before "Créer".

import { useRef, useState } from 'react';
import { counted, type Notebook } from '../model';
import { CahierError, CahierModal } from '../widgets';
import { catalogueOf, shownNumber } from './catalogue';
import { bestSheet, findTableSheets, planImport, plannedCode, prefixOfKind, type TableSheet } from './searchTable';
import { readWorkbook, UNREADABLE_WORKBOOK, WORKBOOK_LIMIT } from './workbook';

type Props = { notebook: Notebook; onCreate: (plan: ReturnType<typeof planImport>['planned'], orderByCentre: boolean) => void; onClose: () => void };

const dash = (text: string) => text || '—';
const plural = (n: number, word: string) => `${word}${n > 1 ? 's' : ''}`;

export function ImportDialog({ notebook, onCreate, onClose }: Props) {
  const picker = useRef<HTMLInputElement>(null);
  const [fileName, setFileName] = useState('');
  const [tables, setTables] = useState<TableSheet[]>([]);
  const [chosen, setChosen] = useState(0);
  const [error, setError] = useState('');
  const [byCentre, setByCentre] = useState(true);
  const [dragging, setDragging] = useState(false);
  const prefix = prefixOfKind(notebook.kind);

  const open = async (file: File | undefined) => {
    if (!file) return;
    setFileName(file.name);
    setTables([]);
    setError('');
    try {
      if (file.size > WORKBOOK_LIMIT) throw new Error(UNREADABLE_WORKBOOK);
      const found = findTableSheets(readWorkbook(new Uint8Array(await file.arrayBuffer())));
      setTables(found);
      setChosen(bestSheet(found, notebook.kind));
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : UNREADABLE_WORKBOOK);
    }
  };

  const table = tables[chosen] ?? null;
  const plan = table ? planImport(table, prefix, catalogueOf(notebook)) : null;
  const planned = plan?.planned ?? [];
  const units = planned.filter((item) => item.kind === 'unit' && !item.reference).length;
  const references = planned.filter((item) => item.kind === 'unit' && item.reference).length;
  const bis = planned.filter((item) => item.kind === 'bis');
  const equipments = bis.reduce((sum, item) => sum + (item.kind === 'bis' ? item.equipments.length : 0), 0);
  const surveys = planned.filter((item) => item.kind === 'survey').length;
  const present = notebook.fiches.length;

  return (
    <CahierModal title="Importer le tableau de recherche" className="cvf-import-dialog" onClose={onClose}>
      <div className="cvt-dialog-body cvf-add-body">
        <p className="cvt-muted">Une ligne par équipement : les fiches, fiches de référence et fiches bis sont créées d’un coup.</p>
        <button
          type="button"
          className="cvf-drop"
          data-dragging={dragging ? '' : undefined}
          onClick={() => picker.current?.click()}
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={(event) => {
            event.preventDefault();
            setDragging(false);
            void open(event.dataTransfer.files[0]);
          }}
        >
          <strong>{fileName || 'Choisir le fichier Excel'}</strong>
          <small>{fileName ? 'Cliquez pour en choisir un autre' : 'Tableau de recherche des installations (.xlsx ou .xlsm)'}</small>
        </button>
        <input
          ref={picker}
          type="file"
          hidden
          aria-label="Fichier du tableau de recherche"
          accept=".xlsx,.xlsm,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/vnd.ms-excel.sheet.macroEnabled.12"
          onChange={(event) => {
            void open(event.target.files?.[0]);
            event.target.value = '';
          }}
        />
        <CahierError message={error} />
        {table && plan ? (
          <>
            {tables.length > 1 ? (
              <label className="cvt-field">
                <span className="cvt-field-label">Onglet</span>
                <select className="cvt-input" value={chosen} onChange={(event) => setChosen(Number(event.target.value))}>
                  {tables.map((item, index) => (
                    <option key={`${item.name}${index}`} value={index}>
                      {item.name} ({item.rows.length})
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            <p>
              Poste {dash(table.header.poste)} · {dash(table.header.type)} · zone {dash(table.header.zone)} · indice {dash(table.header.indice)}
            </p>
            <p className="cvf-import-counts">
              <span>{counted(units, 'fiche', 'fiches')}</span>
              <span>
                {counted(bis.length, 'fiche bis', 'fiches bis')} · {counted(equipments, 'équipement', 'équipements')}
              </span>
              <span>{counted(references, 'fiche de référence', 'fiches de référence')}</span>
              <span>{counted(surveys, 'relevé', 'relevés')}</span>
            </p>
            <ol className="cvf-import-plan" aria-label="Fiches prévues">
              {planned.map((item, index) => (
                <li key={index}>
                  <strong>{plannedCode(item, prefix, shownNumber)}</strong>
                  <span>
                    {item.identification}
                    {item.kind === 'bis' ? ` · ${item.equipments.length}` : ''}
                    {item.kind === 'unit' && item.reference ? ' · fiche de référence' : ''}
                  </span>
                  <small>{item.centre}</small>
                </li>
              ))}
            </ol>
            {plan.setAside.length > 0 ? (
              <section aria-label="Lignes écartées">
                <h3 className="cvf-import-aside">
                  {plan.setAside.length} {plural(plan.setAside.length, 'ligne')} {plural(plan.setAside.length, 'écartée')}
                </h3>
                <ul className="cvf-import-plan">
                  {plan.setAside.map((item, index) => (
                    <li key={index}>
                      Ligne {item.row}
                      {item.text ? ` (${item.text})` : ''} : {item.reason}
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            <label className="cvf-check">
              <input type="checkbox" checked={byCentre} onChange={(event) => setByCentre(event.target.checked)} />
              Classer le répertoire par centre après l’import
            </label>
            {present > 0 ? (
              <p className="cvt-muted">
                Les fiches s’ajoutent à la suite des {present} {plural(present, 'fiche')} {plural(present, 'déjà présente')}.
              </p>
            ) : null}
          </>
        ) : null}
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" onClick={onClose}>
          Annuler
        </button>
        <button type="button" className="button button-primary" disabled={planned.length === 0} onClick={() => onCreate(planned, byCentre)}>
          {planned.length === 0 ? 'Créer les fiches' : `Créer ${counted(planned.length, 'fiche', 'fiches')}`}
        </button>
      </footer>
    </CahierModal>
  );
}
