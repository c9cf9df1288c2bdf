// The event dialog of the planning page: a manager edits a draft copy that
// is saved only by "Enregistrer"; everyone else reads the event.

import { useMemo, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { confirmDialog } from '../components/confirmDialog';
import { DatePicker } from '../components/DatePicker';
import { dateToValue } from '../components/dates';
import { errorText } from '../api/errorText';
import { FieldRefusal } from '../components/FieldRefusal';
import {
  addDays,
  conflicts,
  draftProblems,
  isLeave,
  KINDS,
  kindOf,
  occurrences,
  parseMoment,
  problemsSummary,
  REPETITIONS,
  shiftedByDays,
  timeText,
  toLocalText,
  type DraftField,
  type Issue,
  type PlanningEvent,
  type Qualification,
  type Repetition,
} from '../api/planningEvents';
import { useModalFocus } from '../components/modalFocus';
import { parseLatLng } from '../maps/places';
import { useMapsOpening } from '../maps/useMapsOpening';

export type Member = { id: string; name: string; manager: boolean };
export type Place = { id: string; name: string; commune: string; position: string; parentId: string | null };
export type Notebook = { id: string; title: string };
export type SheetLink = { id: string; number: number; subject: string; open: boolean };

export type EditorSubject = { id: string | null; revision: number; event: PlanningEvent; changed?: boolean };

export type EditorProps = {
  subject: EditorSubject;
  readOnly: boolean;
  team: Member[];
  sites: Place[];
  installations: Place[];
  notebooks: Notebook[];
  sheets: SheetLink[];
  others: { id: string; event: PlanningEvent }[];
  /** Each member's qualifications, by account; unknown while the management folder is not read. */
  qualifications?: ReadonlyMap<string, Qualification[]>;
  /** Open the linked notebook, the project's anomaly sheets; left out where the page cannot. */
  onOpenNotebook?: (id: string) => void;
  onOpenSheets?: () => void;
  onSave: (events: PlanningEvent[]) => Promise<void>;
  onChange: (event: PlanningEvent, success: string) => Promise<void>;
  onDuplicate: (event: PlanningEvent) => void;
  onClose: () => void;
};

const initials = (name: string) =>
  name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => word[0]?.toUpperCase() ?? '')
    .join('');

const datePart = (text: string) => text.slice(0, 10);
// Every quarter of an hour, as the time of a timed event is chosen.
const QUARTERS = Array.from({ length: 96 }, (_, k) => `${String(Math.floor(k / 4)).padStart(2, '0')}:${String((k % 4) * 15).padStart(2, '0')}`);

function TimeSelect({ label, value, onChange }: { label: string; value: string; onChange: (time: string) => void }) {
  const times = QUARTERS.includes(value) ? QUARTERS : [...QUARTERS, value].sort();
  return (
    <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      {times.map((time) => (
        <option key={time} value={time}>
          {time}
        </option>
      ))}
    </select>
  );
}
const timePart = (text: string) => (text.length >= 16 ? text.slice(11, 16) : '08:00');

export function PlanningEditor(props: EditorProps) {
  const { subject, readOnly, team, sites, installations, notebooks, sheets, others, qualifications, onOpenNotebook, onOpenSheets, onSave, onChange, onDuplicate, onClose } = props;
  const [draft, setDraft] = useState<PlanningEvent>(subject.event);
  const [repetition, setRepetition] = useState<Repetition>('none');
  const [until, setUntil] = useState(() => {
    const start = parseMoment(datePart(subject.event.start));
    return start ? dateToValue(addDays(start, 4)) : '';
  });
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState('');
  const maps = useMapsOpening();
  const [cancelling, setCancelling] = useState<string | null>(null);
  const formRef = useRef<HTMLFormElement>(null);
  const isNew = subject.id === null;
  const leave = isLeave(draft.kind);
  const kind = kindOf(draft.kind);
  const problems = tried ? draftProblems(draft, isNew ? repetition : 'none', until) : {};
  const problemCount = Object.keys(problems).length;
  const count = isNew ? occurrences(draft.start, repetition, until).length : 1;
  const issues: Issue[] = useMemo(
    () => conflicts([...others.filter((other) => other.id !== subject.id), { id: '∙draft', event: draft }], qualifications).get('∙draft') ?? [],
    [draft, others, subject.id, qualifications],
  );
  const dialog = useModalFocus({ onEscape: busy ? null : onClose });

  const title = readOnly
    ? draft.title || kind.label
    : !isNew
      ? 'Modifier l’événement'
      : leave
        ? `Poser un ${kind.label.toLowerCase()}`
        : 'Nouvel événement';
  const subtitle = `${timeText(draft)}${draft.cancelled ? ' · annulé' : ''}`;
  const set = (change: Partial<PlanningEvent>) => setDraft((current) => ({ ...current, ...change }));

  const chooseKind = (id: string) => {
    setDraft((current) => {
      const next = { ...current, kind: id };
      if (isLeave(id) && !isLeave(current.kind)) Object.assign(next, { allDay: true, start: datePart(current.start), end: datePart(current.end) });
      if (isLeave(id) && (!current.title.trim() || KINDS.some((k) => k.label === current.title))) next.title = kindOf(id).label;
      return next;
    });
  };
  const setAllDay = (allDay: boolean) =>
    setDraft((current) =>
      allDay
        ? { ...current, allDay, start: datePart(current.start), end: datePart(current.end) }
        : { ...current, allDay, start: `${datePart(current.start)}T08:00`, end: `${datePart(current.end)}T17:00` },
    );
  // A timed event keeps its duration when its start moves.
  const setStart = (date: string, time: string) =>
    setDraft((current) => {
      if (current.allDay) return { ...current, start: date, end: current.end < date ? date : current.end };
      const before = parseMoment(current.start);
      const after = parseMoment(`${date}T${time}`);
      const end = parseMoment(current.end);
      if (!before || !after || !end) return { ...current, start: `${date}T${time}` };
      return { ...current, start: toLocalText(after), end: toLocalText(new Date(after.getTime() + (end.getTime() - before.getTime()))) };
    });
  // An end time at or before the start goes to the day after the start's day.
  const setEnd = (date: string, time: string, timeChosen: boolean) =>
    setDraft((current) => {
      if (current.allDay) return { ...current, end: date };
      const start = parseMoment(current.start);
      const end = parseMoment(`${date}T${time}`);
      if (timeChosen && start && end && end.getTime() <= start.getTime()) return { ...current, end: `${dateToValue(addDays(start, 1))}T${time}` };
      return { ...current, end: `${date}T${time}` };
    });
  const choosePoste = (id: string) => {
    const poste = installations.find((entry) => entry.id === id);
    if (!poste) return set({ posteId: null });
    set({ posteId: id, baseId: poste.parentId ?? draft.baseId, location: [poste.name, poste.commune].filter(Boolean).join(' · ') });
  };
  const toggleAgent = (member: Member) =>
    set({
      assignees: draft.assignees.some((a) => a.account === member.id)
        ? draft.assignees.filter((a) => a.account !== member.id)
        : [...draft.assignees, { account: member.id, name: member.name }],
    });
  const toggleSheet = (id: string) => set({ faIds: draft.faIds.includes(id) ? draft.faIds.filter((fa) => fa !== id) : [...draft.faIds, id] });

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setFailure('');
    try {
      await work();
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };
  const submit = () => {
    setTried(true);
    const found = draftProblems(draft, isNew ? repetition : 'none', until);
    const first = (['title', 'start', 'end', 'until', 'agents'] as DraftField[]).find((field) => found[field]);
    if (first) {
      formRef.current?.querySelector<HTMLElement>(`[data-field="${first}"]`)?.focus();
      return;
    }
    const offsets = isNew ? occurrences(draft.start, repetition, until) : [0];
    void run(() => onSave(offsets.map((days) => (days === 0 ? draft : shiftedByDays(draft, days)))));
  };

  const place = [draft.location, installations.find((i) => i.id === draft.posteId)?.name].find((text) => text?.trim()) ?? '';
  const notebook = notebooks.find((entry) => entry.id === draft.cahierId);
  // The itinerary goes to the installation's position, else its site's.
  const position = [installations.find((i) => i.id === draft.posteId)?.position, sites.find((s) => s.id === draft.baseId)?.position].find((text) => text && parseLatLng(text));
  const linkedSheets = sheets.filter((sheet) => draft.faIds.includes(sheet.id));
  const manageable = !readOnly && !isNew && !subject.event.deleted;

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal planning-editor" role="dialog" aria-modal="true" aria-labelledby="planning-editor-title">
        <header className="planning-editor-head" style={{ borderColor: kind.colour }}>
          <h2 id="planning-editor-title">{title}</h2>
          <p className="muted">{subtitle}</p>
          {draft.cancelled ? (
            <p className="planning-cancelled">
              <strong>Événement annulé</strong>
              {draft.cancelReason ? ` : ${draft.cancelReason}` : ''}
            </p>
          ) : null}
        </header>
        {issues.length > 0 ? (
          <ul className="planning-issues" aria-label="Points à vérifier">
            {issues.map((issue, k) => (
              <li key={k}>{issue.text}</li>
            ))}
          </ul>
        ) : null}
        {readOnly ? (
          <dl className="planning-read">
            <dt>Type</dt>
            <dd>{kind.label}</dd>
            <dt>Quand</dt>
            <dd>{timeText(draft)}</dd>
            <dt>Lieu</dt>
            <dd>
              {place || '—'}
              {position ? (
                <Button type="button" variant="outline" className="is-small planning-read-action" onClick={() => maps.open(position, place, true)}>
                  Itinéraire Google Maps
                </Button>
              ) : null}
              {maps.refusal}
            </dd>
            <dt>Agents</dt>
            <dd>{draft.assignees.length ? draft.assignees.map((a) => a.name).join(', ') : 'Aucun agent affecté'}</dd>
            {notebook ? (
              <>
                <dt>Cahier VT</dt>
                <dd>
                  {notebook.title}
                  {onOpenNotebook ? (
                    <Button type="button" variant="outline" className="is-small planning-read-action" onClick={() => onOpenNotebook(notebook.id)}>
                      Ouvrir
                    </Button>
                  ) : null}
                </dd>
              </>
            ) : null}
            {linkedSheets.length ? (
              <>
                <dt>Fiches d’anomalie</dt>
                <dd>
                  {linkedSheets.map((sheet) => `FA n°${sheet.number}`).join(', ')}
                  {onOpenSheets ? (
                    <Button type="button" variant="outline" className="is-small planning-read-action" onClick={onOpenSheets}>
                      Ouvrir les FA
                    </Button>
                  ) : null}
                </dd>
              </>
            ) : null}
            {(
              [
                ['Autorisation', draft.authorization],
                ['Contact sur place', draft.contact],
                ['Matériel à prévoir', draft.equipment],
                [leave ? 'Commentaire' : 'Consignes', draft.notes],
              ] as const
            )
              .filter(([, value]) => value.trim())
              .map(([label, value]) => (
                <div key={label} className="planning-read-pair">
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
          </dl>
        ) : (
          <form
            ref={formRef}
            className="form planning-form"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              submit();
            }}
          >
            <fieldset disabled={busy} className="form-group">
              <div className="planning-kinds" role="radiogroup" aria-label="Type d’événement">
                {KINDS.map((entry) => (
                  <label key={entry.id} className="planning-kind-choice" style={{ ['--kind' as string]: entry.colour }}>
                    <input type="radio" name="planning-kind" checked={draft.kind === entry.id} onChange={() => chooseKind(entry.id)} />
                    {entry.label}
                  </label>
                ))}
              </div>
              <div className="field">
                <label htmlFor="planning-title">Intitulé *</label>
                <input
                  id="planning-title"
                  data-field="title"
                  maxLength={300}
                  value={draft.title}
                  aria-invalid={problems.title ? true : undefined}
                  onChange={(event) => set({ title: event.target.value })}
                />
                <FieldRefusal message={problems.title} />
              </div>
              <fieldset className="planning-when">
                <legend className="field-label">Quand</legend>
                <label className="switch">
                  <input type="checkbox" role="switch" checked={draft.allDay} onChange={(event) => setAllDay(event.target.checked)} /> Journée(s) entière(s)
                </label>
                <div className="field-row">
                  <div className="field" data-field="start" tabIndex={-1}>
                    <span className="field-label">Début *</span>
                    <span className="planning-moment">
                      <DatePicker value={datePart(draft.start)} aria-label="Date de début" onChange={(event) => setStart(event.target.value, timePart(draft.start))} />
                      {draft.allDay ? null : (
                        <TimeSelect label="Heure de début" value={timePart(draft.start)} onChange={(time) => setStart(datePart(draft.start), time)} />
                      )}
                    </span>
                    <FieldRefusal message={problems.start} />
                  </div>
                  <div className="field" data-field="end" tabIndex={-1}>
                    <span className="field-label">Fin *</span>
                    <span className="planning-moment">
                      <DatePicker value={datePart(draft.end)} aria-label="Date de fin" onChange={(event) => setEnd(event.target.value, timePart(draft.end), false)} />
                      {draft.allDay ? null : (
                        <TimeSelect label="Heure de fin" value={timePart(draft.end)} onChange={(time) => setEnd(datePart(draft.end), time, true)} />
                      )}
                    </span>
                    <FieldRefusal message={problems.end} />
                  </div>
                </div>
              </fieldset>
              {isNew ? (
                <div className="field-row">
                  <div className="field">
                    <label htmlFor="planning-repeat">Répéter</label>
                    <select id="planning-repeat" value={repetition} onChange={(event) => setRepetition(event.target.value as Repetition)}>
                      {REPETITIONS.map((entry) => (
                        <option key={entry.id} value={entry.id}>
                          {entry.label}
                        </option>
                      ))}
                    </select>
                  </div>
                  {repetition !== 'none' ? (
                    <div className="field" data-field="until" tabIndex={-1}>
                      <span className="field-label">Jusqu’au</span>
                      <DatePicker value={until} aria-label="Jusqu’au" onChange={(event) => setUntil(event.target.value)} />
                      <FieldRefusal message={problems.until} />
                    </div>
                  ) : null}
                </div>
              ) : null}
              {leave ? null : (
                <fieldset className="form-group">
                  <legend className="field-label">Où</legend>
                  <div className="field-row">
                    <div className="field">
                      <label htmlFor="planning-poste">Poste</label>
                      <select id="planning-poste" value={draft.posteId ?? ''} onChange={(event) => choosePoste(event.target.value)}>
                        <option value="">—</option>
                        {installations.map((entry) => (
                          <option key={entry.id} value={entry.id}>
                            {entry.name}
                          </option>
                        ))}
                      </select>
                    </div>
                    <div className="field">
                      <label htmlFor="planning-base">Base</label>
                      <select id="planning-base" value={draft.baseId ?? ''} onChange={(event) => set({ baseId: event.target.value || null })}>
                        <option value="">—</option>
                        {sites.map((entry) => (
                          <option key={entry.id} value={entry.id}>
                            {entry.name}
                          </option>
                        ))}
                      </select>
                    </div>
                  </div>
                  <div className="field">
                    <label htmlFor="planning-place">Lieu</label>
                    <input id="planning-place" maxLength={300} value={draft.location} onChange={(event) => set({ location: event.target.value })} />
                  </div>
                </fieldset>
              )}
              <fieldset className="form-group" data-field="agents" tabIndex={-1}>
                <legend className="field-label">{leave ? 'Agent concerné *' : 'Agents affectés *'}</legend>
                {team.length === 0 ? (
                  <p className="muted">Aucun membre dans l’équipe VT du chantier : ajoutez d’abord l’équipe depuis la fiche du chantier.</p>
                ) : (
                  <div className="planning-team">
                    {team.map((member) => {
                      const chosen = draft.assignees.some((a) => a.account === member.id);
                      const flagged = issues.some((issue) => issue.account === member.id);
                      return (
                        <button key={member.id} type="button" className="planning-member" aria-pressed={chosen} data-flagged={flagged || undefined} onClick={() => toggleAgent(member)}>
                          <span className="planning-initials" aria-hidden="true">
                            {initials(member.name)}
                          </span>
                          <span>
                            <strong>{member.name}</strong>
                            <span className="muted">{member.manager ? 'Responsable' : 'Agent VT'}</span>
                          </span>
                        </button>
                      );
                    })}
                  </div>
                )}
                <FieldRefusal message={problems.agents} />
              </fieldset>
              {!leave && (notebooks.length > 0 || sheets.length > 0) ? (
                <fieldset className="form-group">
                  <legend className="field-label">Suivi du chantier</legend>
                  <div className="field">
                    <label htmlFor="planning-notebook">Cahier VT</label>
                    <select id="planning-notebook" value={draft.cahierId ?? ''} onChange={(event) => set({ cahierId: event.target.value || null })}>
                      <option value="">—</option>
                      {notebooks.map((entry) => (
                        <option key={entry.id} value={entry.id}>
                          {entry.title}
                        </option>
                      ))}
                    </select>
                  </div>
                  <div className="field">
                    <span className="field-label">Fiches d’anomalie à traiter</span>
                    {sheets.filter((sheet) => sheet.open || draft.faIds.includes(sheet.id)).length === 0 ? (
                      <p className="muted">Aucune FA en cours.</p>
                    ) : (
                      <div className="planning-sheets">
                        {sheets
                          .filter((sheet) => sheet.open || draft.faIds.includes(sheet.id))
                          .map((sheet) => (
                            <button key={sheet.id} type="button" className="planning-sheet" aria-pressed={draft.faIds.includes(sheet.id)} title={sheet.subject} onClick={() => toggleSheet(sheet.id)}>
                              FA n°{sheet.number}
                            </button>
                          ))}
                      </div>
                    )}
                  </div>
                </fieldset>
              ) : null}
              <fieldset className="form-group">
                <legend className="field-label">{leave ? 'Commentaire' : 'Préparation'}</legend>
                {leave ? null : (
                  <div className="field-row">
                    <div className="field">
                      <label htmlFor="planning-authorization">N° d’autorisation</label>
                      <input id="planning-authorization" maxLength={300} value={draft.authorization} onChange={(event) => set({ authorization: event.target.value })} />
                    </div>
                    <div className="field">
                      <label htmlFor="planning-contact">Contact sur place</label>
                      <input id="planning-contact" maxLength={300} value={draft.contact} onChange={(event) => set({ contact: event.target.value })} />
                    </div>
                  </div>
                )}
                {leave ? null : (
                  <div className="field">
                    <label htmlFor="planning-equipment">Matériel à prévoir</label>
                    <textarea id="planning-equipment" maxLength={8000} rows={2} value={draft.equipment} onChange={(event) => set({ equipment: event.target.value })} />
                  </div>
                )}
                <div className="field">
                  <label htmlFor="planning-notes">{leave ? 'Commentaire' : 'Consignes'}</label>
                  <textarea id="planning-notes" maxLength={8000} rows={3} value={draft.notes} onChange={(event) => set({ notes: event.target.value })} />
                </div>
              </fieldset>
            </fieldset>
          </form>
        )}
        {cancelling !== null ? (
          <div className="planning-cancel-box">
            <div className="field">
              <label htmlFor="planning-cancel-reason">Motif de l’annulation</label>
              <input id="planning-cancel-reason" maxLength={300} value={cancelling} onChange={(event) => setCancelling(event.target.value)} />
            </div>
            <div className="row is-end">
              <Button type="button" variant="outline" disabled={busy} onClick={() => setCancelling(null)}>
                Retour
              </Button>
              <Button
                type="button"
                className="is-danger"
                disabled={busy}
                onClick={() => void run(() => onChange({ ...draft, cancelled: true, cancelReason: cancelling.trim() }, `« ${draft.title} » est annulé.`))}
              >
                Annuler l’événement
              </Button>
            </div>
          </div>
        ) : null}
        {problemCount > 0 ? (
          <p className="field-error" role="alert">
            {problemsSummary(problemCount)}
          </p>
        ) : null}
        {failure ? (
          <p className="field-error" role="alert">
            {failure}
          </p>
        ) : null}
        <div className="row planning-editor-actions">
          {manageable ? (
            <span className="row">
              <Button type="button" variant="ghost" disabled={busy} onClick={() => onDuplicate(draft)}>
                Dupliquer
              </Button>
              {subject.event.cancelled ? (
                <Button type="button" variant="ghost" disabled={busy} onClick={() => void run(() => onChange({ ...draft, cancelled: false, cancelReason: '' }, `« ${draft.title} » est rétabli.`))}>
                  Rétablir
                </Button>
              ) : (
                <Button type="button" variant="ghost" disabled={busy || cancelling !== null} onClick={() => setCancelling('')}>
                  Annuler
                </Button>
              )}
              <Button
                type="button"
                variant="ghost"
                disabled={busy}
                onClick={() =>
                  void confirmDialog({
                    title: 'Retirer du planning',
                    message: `Retirer « ${draft.title} » du planning ? Il disparaît pour toute l’équipe.`,
                    confirm: 'Retirer du planning',
                    danger: true,
                  }).then((sure) => (sure ? run(() => onChange({ ...subject.event, deleted: true }, `« ${draft.title} » est retiré du planning.`)) : undefined))
                }
              >
                Retirer
              </Button>
            </span>
          ) : (
            <span />
          )}
          <span className="row">
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              Fermer
            </Button>
            {readOnly ? null : (
              <Button type="button" disabled={busy} onClick={submit}>
                {count > 1 ? `Enregistrer ${count} événements` : 'Enregistrer'}
              </Button>
            )}
          </span>
        </div>
      </div>
    </div>
  );
}
