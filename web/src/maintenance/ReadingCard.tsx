// One reading of the sheet editor: its date, nature, agent and observations,
// then its measures as the type lays them out. A reading redraws only when
// it, or what its limits read of the sheet, changes.

import { memo, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { DatePicker } from '../components/DatePicker';
import { TrashIcon } from '../components/icons';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { bspCalculation, bspMessages, DVL_LAYOUT, messageDate } from '../sheets/templates';
import { displayDate, fieldLabel } from './catalogue';
import { fieldLimits, limitText } from './checks';
import { groupsOf, ReadingInput, readingHeading } from './fieldInputs';
import type { FieldDef, SheetType } from './fields';
import { str } from './mt476';

/** What each measuring point of a loop is. */
const BSP_POINTS: Record<string, string> = { A: 'Châssis câble · poste', B: 'BSP en voie · TaD', C: 'BSP en voie · TaD' };

/** A measure's point and side, from its group ("A · SG"). */
const bspColumn = (field: FieldDef) => {
  const [point = '', side = ''] = (field.group ?? '').split(' · ');
  return { point, side };
};

/** Runs of equal neighbours, for the spans of a heading row. */
function spans(keys: string[]): { key: string; count: number }[] {
  const runs: { key: string; count: number }[] = [];
  for (const key of keys) {
    const last = runs.at(-1);
    if (last?.key === key) last.count += 1;
    else runs.push({ key, count: 1 });
  }
  return runs;
}

type Props = {
  reading: SheetReading;
  /** The sheet as the limits read it. */
  sheet: MaintenanceSheet;
  type: SheetType;
  disabled: boolean;
  editable: boolean;
  isReference: boolean;
  setReading: (readingId: string, update: (reading: SheetReading) => SheetReading) => void;
  setFocus: (path: string) => void;
  onRemove: (readingId: string) => void;
};

export const ReadingCard = memo(function ReadingCard({ reading, sheet: doc, type, disabled, editable, isReference, setReading, setFocus, onRemove }: Props) {
  const readingFields = (): ReactNode => {
    const general = type.releve.general;
    const value = (key: string) => str(reading.values?.[key]);
    const setValue = (key: string, v: string) => setReading(reading.id, (r) => ({ ...r, values: { ...(r.values ?? {}), [key]: v } }));
    const input = (field: FieldDef, key = field.key, label = readingHeading(field, doc, reading)) => (
      <ReadingInput key={key} field={field} value={value(key)} sheet={doc} reading={reading} label={label} disabled={disabled} onFocus={() => setFocus(`r:${reading.id}:${key}`)} onChange={(v) => setValue(key, v)} />
    );
    if (type.releve.item) {
      const itemFields = type.releve.item;
      const sheetItems = doc.items ?? [];
      return (
        <>
          {general.length ? <div className="mt-fields">{general.map((field) => <label key={field.key} className="mt-field"><span>{readingHeading(field, doc, reading)}</span>{input(field)}</label>)}</div> : null}
          {sheetItems.length === 0 ? (
            <p className="muted">{`Ajoutez d’abord les ${type.items?.plural.toLocaleLowerCase('fr') ?? 'éléments'} ci-dessus.`}</p>
          ) : (
            <div className="table-scroll">
              <table className="table mt-readings">
                <thead>
                  <tr>
                    <th>{type.items?.label}</th>
                    {itemFields.map((field) => (
                      <th key={field.key}>{readingHeading(field, doc, reading)}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {sheetItems.map((item) => (
                    <tr key={item.id}>
                      <th>{item.label}</th>
                      {itemFields.map((field) => (
                        <td key={field.key}>
                          <ReadingInput
                            field={field}
                            value={str(reading.items?.[item.id]?.[field.key])}
                            sheet={doc}
                            reading={reading}
                            item={item}
                            label={`${item.label} : ${readingHeading(field, doc, reading)}`}
                            disabled={disabled}
                            onFocus={() => setFocus(`i:${reading.id}:${item.id}:${field.key}`)}
                            onChange={(v) =>
                              setReading(reading.id, (r) => ({ ...r, items: { ...(r.items ?? {}), [item.id]: { ...(r.items?.[item.id] ?? {}), [field.key]: v } } }))
                            }
                          />
                        </td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      );
    }
    if (doc.typeId === 'bsp') {
      // One row per commanded message, as the sheet prints them; the message
      // checks m1..m4 are not shown: the rows are the commanded messages.
      const measures = general.filter((field) => field.kind !== 'check');
      const codes = bspCalculation(doc).codes;
      const messages = bspMessages(doc).map((message) => ({ ...message, title: message.name || `Message ${message.n}`, code: codes[message.n - 1] }));
      const points = spans(measures.map((field) => bspColumn(field).point));
      const sides = spans(measures.map((field) => field.group ?? ''));
      return (
        <>
          <div className="table-scroll">
            <table className="table mt-readings mt-bsp-readings">
              <thead>
                <tr>
                  <th rowSpan={3} scope="col">
                    Message
                  </th>
                  <th rowSpan={3} scope="col">
                    Date
                  </th>
                  {points.map(({ key: point, count }) => (
                    <th key={point} colSpan={count} scope="colgroup">
                      <strong>{point}</strong> <span className="mt-bsp-point">{BSP_POINTS[point]}</span>
                    </th>
                  ))}
                </tr>
                <tr>
                  {sides.map(({ key: group, count }) => (
                    <th key={group} colSpan={count} scope="colgroup">
                      {bspColumn(measures.find((field) => field.group === group)!).side}
                    </th>
                  ))}
                </tr>
                <tr>
                  {measures.map((field) => {
                    const limits = limitText(fieldLimits(field, doc, reading));
                    return (
                      <th key={field.key} scope="col">
                        {fieldLabel(field)}
                        {field.unit ? <span className="mt-bsp-unit">{field.unit}</span> : null}
                        {limits ? <span className="mt-bsp-limit">{limits}</span> : null}
                      </th>
                    );
                  })}
                </tr>
              </thead>
              <tbody>
                {messages.map((message) => (
                  <tr key={message.n}>
                    <th scope="row">
                      <span className="mt-bsp-message">{message.n}</span> {message.title}{' '}
                      <span className="muted">{message.code === 'X' ? '—' : `n° ${message.code}`}</span>
                    </th>
                    <td>
                      {message.n === 1 ? (
                        <span className="muted">{displayDate(str(reading.date)) || '—'}</span>
                      ) : (
                        <DatePicker
                          aria-label={`${message.title} : date`}
                          value={messageDate(reading, message.n)}
                          disabled={disabled}
                          onChange={(event) => setValue(`date@${message.n}`, event.target.value)}
                        />
                      )}
                    </td>
                    {measures.map((field) => {
                      const key = message.n === 1 ? field.key : `${field.key}@${message.n}`;
                      return <td key={field.key}>{input(field, key, `${message.title} : ${readingHeading(field, doc, reading, true)}`)}</td>;
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <p className="muted mt-bsp-note">
            Une ligne par message commandé (rubrique « Filtre et messages »). À l’étalonnage, toutes les lignes sont imprimées ; sinon, les messages mesurés.
          </p>
        </>
      );
    }
    if (type.releve.form) {
      const groups = groupsOf(general);
      const groupSet = (group: (typeof groups)[number]) => (
        <fieldset key={group.name} className="mt-group">
          {group.name ? <legend>{group.name}</legend> : null}
          <div className="mt-fields">
            {group.fields.map((field) => (
              <label key={field.key} className="mt-field">
                <span>{readingHeading(field, doc, reading)}</span>
                {input(field)}
              </label>
            ))}
          </div>
        </fieldset>
      );
      // The DVL checklist reads as its three printed pages.
      if (doc.typeId === 'dvl-pm')
        return DVL_LAYOUT.map((page) => (
          <section key={page.titre} className="mt-dvl-page" aria-label={page.titre}>
            <h4>{page.titre}</h4>
            {groups.filter((group) => page.sections.some((section) => section.titre === group.name)).map(groupSet)}
          </section>
        ));
      return groups.map(groupSet);
    }
    return (
      <div className="mt-fields">
        {general.map((field) => (
          <label key={field.key} className="mt-field">
            <span>{readingHeading(field, doc, reading, true)}</span>
            {input(field, field.key, readingHeading(field, doc, reading, true))}
          </label>
        ))}
      </div>
    );
  };

  return (
    <article key={reading.id} className={`mt-reading${isReference ? ' is-reference' : ''}`} aria-label={`Relevé du ${displayDate(reading.date) || 'jour'}`}>
      {isReference ? (
        <div className="mt-reference-banner">
          <strong>Étalonnage · relevé de référence</strong> <span className="mt-badge">Référence</span>
          <p className="muted">
            Premier relevé de la fiche, dédié à l’étalonnage : ses mesures servent de référence et sont imprimées en rouge ; les relevés suivants sont en noir.
          </p>
        </div>
      ) : null}
      <div className="mt-fields">
        <label className="mt-field">
          <span>Date</span>
          <DatePicker aria-label="Date du relevé" value={str(reading.date)} disabled={disabled} onChange={(event) => setReading(reading.id, (r) => ({ ...r, date: event.target.value }))} />
        </label>
        <label className="mt-field">
          <span>Nature</span>
          <select value={str(reading.nature)} disabled={disabled} onFocus={() => setFocus(`rf:${reading.id}:nature`)} onChange={(event) => setReading(reading.id, (r) => ({ ...r, nature: event.target.value }))}>
            {type.releve.natures.map((nature) => (
              <option key={nature}>{nature}</option>
            ))}
            {reading.nature && !type.releve.natures.includes(reading.nature) ? <option>{reading.nature}</option> : null}
          </select>
        </label>
        <label className="mt-field">
          <span>Nom et grade de l’agent</span>
          <input value={str(reading.agent)} maxLength={120} disabled={disabled} onFocus={() => setFocus(`rf:${reading.id}:agent`)} onChange={(event) => setReading(reading.id, (r) => ({ ...r, agent: event.target.value }))} />
        </label>
        <label className="mt-field is-wide">
          <span>{type.releve.observations ?? 'Observations'}</span>
          <input value={str(reading.observations)} maxLength={600} disabled={disabled} onFocus={() => setFocus(`rf:${reading.id}:observations`)} onChange={(event) => setReading(reading.id, (r) => ({ ...r, observations: event.target.value }))} />
        </label>
        {editable ? (
          <Button type="button" variant="ghost" title="Retirer ce relevé" aria-label="Retirer ce relevé" onClick={() => onRemove(reading.id)}>
            <TrashIcon size={16} />
          </Button>
        ) : null}
      </div>
      {readingFields()}
    </article>
  );
});
