// The anomaly sheets of a project: the two registers numbered apart, their
// filters, the selection sent to the MOE together, the MOE recipients, the
// follow-up workbook and the editor opened on a row.

import { useMemo, useState } from 'react';
import { anomalyClient, FA_CHANGED, type AnomalySheet, type AnomalySheetView, type FaRegister } from '../api/anomaly';
import type { User } from '../api/authClient';
import { dialogClient } from '../api/dialog';
import type { Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, MailIcon, PlusIcon } from '../components/icons';
import { NoticeBanner } from '../components/NoticeBanner';
import { plural } from '../lib/text';
import { AnomalySheetEditor } from './AnomalySheetEditor';
import {
  dateDisplay,
  faCounts,
  faSigner,
  faTitle,
  faRegister,
  frenchCollator,
  isClosedReprise,
  isOpenStatus,
  needsReminder,
  newAnomalySheet,
  nextNumberFor,
  numberRanges,
  registerLabels,
  registers,
  statusLabels,
  today,
} from './rules';
import { confirmBatchSending, sendSheetsDraft, type PendingBatch } from './sending';
import { SettingsDialog } from './SettingsDialog';
import { useFaListing } from './useFaListing';
import { useModalFocus } from '../components/modalFocus';
import { useScreenHeading } from '../components/screenFocus';

type Props = { project: Project; user: User; onBack: () => void; register?: FaRegister };

/** A row of the list: a stored sheet, or a lifted reserve proposed without a sheet. */
type Entry = AnomalySheetView & { proposal: boolean };

type StatusFilter = 'all' | 'open' | AnomalySheet['status'];

const STATUS_CHIPS: { key: StatusFilter; label: string }[] = [
  { key: 'all', label: 'Toutes' },
  { key: 'open', label: 'En cours' },
  { key: 'a_envoyer', label: 'À envoyer' },
  { key: 'envoyee', label: 'Envoyées' },
  { key: 'ar_moe', label: 'A/R MOE' },
  { key: 'cloturee', label: 'Clôturées' },
  { key: 'annulee', label: 'Annulées' },
];

const SEARCHED: (keyof AnomalySheet)[] = ['subject', 'description', 'installation', 'installationName', 'referenceDocs'];

function matchesSearch(fa: AnomalySheet, search: string): boolean {
  const needle = search.trim().toLocaleLowerCase('fr');
  if (!needle) return true;
  return [String(fa.number), ...SEARCHED.map((key) => String(fa[key]))].some((text) => text.toLocaleLowerCase('fr').includes(needle));
}

const isSelectable = (entry: Entry) =>
  !entry.proposal && (entry.fa.status === 'a_envoyer' || (entry.fa.status === 'envoyee' && !entry.fa.acknowledged));

export function importNotice({ imported, skipped, invalid }: { imported: number; skipped: number; invalid: number }): string {
  let text = `${imported} FA ${plural(imported, 'reprise')} du suivi Excel`;
  if (skipped) text += `, ${skipped} déjà ${plural(skipped, 'présente')}`;
  if (invalid) text += `, ${invalid} ${plural(invalid, 'ligne incomplète ignorée', 'lignes incomplètes ignorées')}`;
  return `${text}.`;
}

function returnText(fa: AnomalySheet, proposal: boolean): string {
  if (proposal || isClosedReprise(fa)) {
    const head = fa.sent ? 'Pour information' : 'À transmettre pour information';
    return fa.closure ? `${head} · levée le ${dateDisplay(fa.closure.signature.date)}` : head;
  }
  if (fa.decision?.decision.trim()) return fa.decision.decision;
  if (fa.acknowledged) return `A/R ${dateDisplay(fa.acknowledged.date)}`;
  return '—';
}

type Opened = { view: AnomalySheetView | null; draft: AnomalySheet | null };

export function AnomalySheetPage({ project, user, onBack, register: initialRegister = 'vt' }: Props) {
  const screenHeading = useScreenHeading();
  const { listing, error, setError, reload } = useFaListing(project.id);
  const [register, setRegister] = useState<FaRegister>(initialRegister);
  const [notice, setNotice] = useState('');
  const [opened, setOpened] = useState<Opened | null>(null);
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [poste, setPoste] = useState('');
  const [blockingOnly, setBlockingOnly] = useState(false);
  const [search, setSearch] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<PendingBatch | null>(null);

  const manage = Boolean(listing?.canManage) && (project.status === 'preparation' || project.status === 'active');
  const label = registerLabels[register];
  const company = listing?.company || 'entreprise';
  const signer = faSigner(user);
  const recipients = String(listing?.settings.recipients ?? '').trim();

  const entries = useMemo<Entry[]>(() => {
    if (!listing) return [];
    const stored = listing.items.filter((view) => faRegister(view.fa) === register).map((view) => ({ ...view, proposal: false }));
    const proposed = listing.reprises
      .filter((entry) => faRegister(entry.fa) === register)
      .map((entry) => ({ id: entry.id, revision: 0, fa: entry.fa, sync: null, proposal: true }));
    return [...stored, ...proposed];
  }, [listing, register]);
  const counts = faCounts(entries);
  const postes = [...new Set(entries.map((entry) => entry.fa.poste.trim()).filter(Boolean))].sort(frenchCollator.compare);
  const rows = entries.filter(
    ({ fa }) =>
      (statusFilter === 'all' || (statusFilter === 'open' ? isOpenStatus(fa.status) : fa.status === statusFilter)) &&
      (!poste || fa.poste === poste) &&
      (!blockingOnly || fa.blocking) &&
      matchesSearch(fa, search),
  );
  const selectableRows = manage ? rows.filter(isSelectable) : [];
  const allSelected = selectableRows.length > 0 && selectableRows.every((entry) => selected.has(entry.id));
  const chosen = entries.filter((entry) => selected.has(entry.id) && isSelectable(entry));
  const toSend = chosen.filter((entry) => entry.fa.status === 'a_envoyer');
  const toRemind = chosen.filter((entry) => entry.fa.status === 'envoyee');
  const blockingOpen = entries.filter((entry) => entry.fa.blocking && isOpenStatus(entry.fa.status)).length;

  const chooseRegister = (next: FaRegister) => {
    setRegister(next);
    setSelected(new Set());
    setStatusFilter('all');
    setPoste('');
  };
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const changed = () => {
    void reload();
    window.dispatchEvent(new Event(FA_CHANGED));
  };

  const send = async (views: Entry[], reminder: boolean) => {
    if (!recipients) {
      setError('Renseignez d’abord les destinataires MOE du chantier.');
      setSettingsOpen(true);
      return;
    }
    setBusy(true);
    setError('');
    try {
      const { sheets, drafts } = await sendSheetsDraft(project, views, signer, reminder);
      setPending({ sheets, drafts, views, reminder });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    if (!pending) return;
    setBusy(true);
    const saved = new Set<string>();
    try {
      await confirmBatchSending(project.id, pending, (id) => saved.add(id));
      const reprises = pending.sheets.some(isClosedReprise);
      setNotice(`${pending.views.length} FA passées « Envoyée » le ${dateDisplay(today())}${reprises ? ' (reprises : « Clôturée »)' : ''}.`);
      setPending(null);
      setSelected(new Set());
      changed();
    } catch (failure) {
      // The sheets saved before the failure stay sent; a new confirmation saves the others.
      setPending({ ...pending, views: pending.views.filter((view) => !saved.has(view.id)) });
      setError(errorText(failure));
      changed();
    } finally {
      setBusy(false);
    }
  };

  const importFollowUp = async () => {
    try {
      const path = await dialogClient.openFile({ multiple: false, directory: false, filters: [{ name: 'Classeur Excel', extensions: ['xlsx', 'xlsm'] }] });
      if (!path) return;
      setNotice(importNotice(await anomalyClient.importExcel(project.id, path)));
      changed();
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const exportFollowUp = async () => {
    try {
      const path = await anomalyClient.exportExcel(project.id, register);
      if (path) setNotice(`Suivi exporté : ${path}`);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  if (opened && listing)
    return (
      <AnomalySheetEditor
        project={project}
        view={opened.view}
        draft={opened.draft}
        nextNumber={nextNumberFor(listing, register)}
        canManage={manage}
        signer={signer}
        onClose={() => setOpened(null)}
        onSaved={(view) => {
          setOpened((current) => (current ? { view, draft: null } : current));
          changed();
        }}
      />
    );

  const registerItems = (key: FaRegister) => listing?.items.filter((view) => faRegister(view.fa) === key).length ?? 0;
  const reminders = counts.reminder;
  return (
    <div className="anomaly-page stack">
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> {project.name}
        </Button>
      </div>
      <header className="page-header anomaly-header">
        <div>
          <h1 {...screenHeading}>Fiches d’anomalie</h1>
          <p className="muted">
            {project.number} · {recipients ? `MOE : ${recipients}` : 'destinataires MOE à renseigner'}
          </p>
        </div>
        <div className="row">
          {blockingOpen ? <span className="fa-pill is-blocking">{`${blockingOpen} ${plural(blockingOpen, 'bloquante')}`}</span> : null}
          {reminders ? <span className="fa-pill is-reminder">{`${reminders} à relancer`}</span> : null}
        </div>
      </header>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      <NoticeBanner message={notice} onDone={() => setNotice('')} />
      {listing ? (
        <>
          <div className="anomaly-tools row">
            {manage ? (
              <Button type="button" variant="outline" onClick={() => setSettingsOpen(true)}>
                <MailIcon size={16} /> Destinataires MOE
              </Button>
            ) : null}
            {manage && register === 'vt' ? (
              <Button type="button" variant="outline" onClick={() => void importFollowUp()}>
                Importer le suivi
              </Button>
            ) : null}
            {registerItems(register) > 0 ? (
              <Button type="button" variant="outline" onClick={() => void exportFollowUp()}>
                Exporter Excel
              </Button>
            ) : null}
            {manage ? (
              <Button
                type="button"
                onClick={() => setOpened({ view: null, draft: newAnomalySheet(String(listing.settings.orderNumber ?? ''), register) })}
              >
                <PlusIcon size={16} /> {`Nouvelle FA ${label}`}
              </Button>
            ) : null}
          </div>
          <section className="card anomaly-list" aria-label={`FA ${label}`}>
            <div className="fa-tabs" role="tablist" aria-label="Registres">
              {registers.map((key) => (
                <button key={key} type="button" role="tab" aria-selected={key === register} className="fa-tab" onClick={() => chooseRegister(key)}>
                  {`FA ${registerLabels[key]}`} <span className="fa-tab-count">{registerItems(key)}</span>
                </button>
              ))}
            </div>
            <p className="muted">{`Numérotation propre à chaque registre : les FA ${label} sont envoyées à la MOE à part.`}</p>
            <div className="fa-chips" role="group" aria-label="Statut">
              {STATUS_CHIPS.map((chip) => (
                <button
                  key={chip.key}
                  type="button"
                  className="fa-chip"
                  aria-pressed={statusFilter === chip.key}
                  onClick={() => setStatusFilter(chip.key)}
                >
                  {chip.label} <span className="fa-chip-count">{counts[chip.key]}</span>
                </button>
              ))}
            </div>
            <div className="fa-filters row">
              <select className="fa-poste-filter" aria-label="Poste" value={poste} onChange={(event) => setPoste(event.target.value)}>
                <option value="">Tous les postes</option>
                {postes.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
              <label className="switch">
                <input type="checkbox" checked={blockingOnly} onChange={(event) => setBlockingOnly(event.target.checked)} />
                Bloquantes seulement
              </label>
              <input
                type="search"
                className="fa-search"
                aria-label="Rechercher une FA"
                placeholder="N°, objet, installation, document…"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
              {toSend.length ? (
                <Button type="button" disabled={busy} onClick={() => void send(toSend, false)}>
                  {busy ? 'Préparation…' : `Envoyer à la MOE (${toSend.length})`}
                </Button>
              ) : null}
              {toRemind.length ? (
                <Button type="button" variant="outline" disabled={busy} onClick={() => void send(toRemind, true)}>
                  {`Relancer (${toRemind.length})`}
                </Button>
              ) : null}
            </div>
            {entries.length === 0 ? (
              <p className="empty-state">
                {register === 'vt'
                  ? 'Aucune FA VT sur ce chantier. Créez-en une depuis une réserve d’un cahier VT (bouton « Créer une FA »), ou reprenez votre tableau « Suivi FA » existant : la numérotation continuera.'
                  : 'Aucune FA contrôles sur ce chantier. Créez-en une depuis une réserve d’un cahier de contrôles (bouton « Créer une FA ») : elles sont numérotées à part, à partir de 1.'}
              </p>
            ) : rows.length === 0 ? (
              <p className="empty-state">Aucune FA pour ces filtres.</p>
            ) : (
              <div className="table-scroll">
                <table className="table fa-table">
                  <thead>
                    <tr>
                      {manage ? (
                        <th>
                          <input
                            type="checkbox"
                            aria-label="Sélectionner toutes les FA"
                            checked={allSelected}
                            disabled={selectableRows.length === 0}
                            onChange={() =>
                              setSelected((current) => {
                                const next = new Set(current);
                                for (const entry of selectableRows) {
                                  if (allSelected) next.delete(entry.id);
                                  else next.add(entry.id);
                                }
                                return next;
                              })
                            }
                          />
                        </th>
                      ) : null}
                      <th>N°</th>
                      <th>Statut</th>
                      <th>Poste</th>
                      <th>Installation</th>
                      <th>Objet</th>
                      <th>{`Reprise (${company})`}</th>
                      <th>Envoyée</th>
                      <th>Retour MOE</th>
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map((entry) => {
                      const { fa } = entry;
                      const informative = entry.proposal || isClosedReprise(fa);
                      const open = () => {
                        if (!entry.proposal) setOpened({ view: entry, draft: null });
                      };
                      return (
                        <tr
                          key={`${entry.proposal ? 'p' : 's'}-${entry.id}`}
                          className={entry.proposal ? 'is-proposal' : 'is-openable'}
                          title={informative ? `Réserve levée sans FA : reprise faite par ${company}, transmise à la MOE pour information.` : undefined}
                          tabIndex={entry.proposal ? undefined : 0}
                          onClick={open}
                          onKeyDown={(event) => {
                            if (event.key === 'Enter' && event.target === event.currentTarget) open();
                          }}
                        >
                          {manage ? (
                            <td onClick={(event) => event.stopPropagation()}>
                              {isSelectable(entry) ? (
                                <input
                                  type="checkbox"
                                  aria-label={`Sélectionner la ${faTitle(fa)}`}
                                  checked={selected.has(entry.id)}
                                  onChange={() => toggle(entry.id)}
                                />
                              ) : null}
                            </td>
                          ) : null}
                          <td className="fa-number">{fa.number ? fa.number : <span aria-label="Sans numéro de FA">—</span>}</td>
                          <td>
                            <span className="fa-status" data-status={fa.status}>
                              {statusLabels[fa.status]}
                            </span>
                            {informative ? <span className="fa-flag">Levée sans FA</span> : null}
                            {needsReminder(fa) ? (
                              <span className="fa-flag is-reminder" title="Sans accusé de réception depuis plus de 15 jours">
                                à relancer
                              </span>
                            ) : null}
                          </td>
                          <td className="fa-nowrap">{fa.poste}</td>
                          <td>
                            {fa.installation || '—'}
                            {fa.installationName ? <span className="muted fa-below">{fa.installationName}</span> : null}
                          </td>
                          <td className="fa-subject">
                            {fa.blocking ? (
                              <span className="fa-blocking-mark" role="img" aria-label="Bloquante" title="FA bloquante">
                                ●
                              </span>
                            ) : null}
                            {fa.subject}
                            {fa.reserve ? (
                              <span className="muted fa-below">{`Réserve R${fa.reserve.reserveNumber} · ${fa.reserve.cahierTitle ?? ''}`}</span>
                            ) : null}
                          </td>
                          <td>{fa.reprise ? 'Oui' : 'Non'}</td>
                          <td className="fa-nowrap">{fa.sent ? dateDisplay(fa.sent.date) : '—'}</td>
                          <td>{returnText(fa, entry.proposal)}</td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              </div>
            )}
          </section>
        </>
      ) : !error ? (
        <p className="muted">Chargement des fiches d’anomalie…</p>
      ) : null}
      {settingsOpen && listing ? (
        <SettingsDialog
          initial={{ recipients: String(listing.settings.recipients ?? ''), orderNumber: String(listing.settings.orderNumber ?? '') }}
          onCancel={() => setSettingsOpen(false)}
          onSave={async (recipientsText, orderNumber) => {
            try {
              await anomalyClient.settings(project.id, recipientsText, orderNumber);
              setSettingsOpen(false);
              void reload();
            } catch (failure) {
              setError(errorText(failure));
            }
          }}
        />
      ) : null}
      {pending ? (
        <BatchConfirmation pending={pending} label={label} busy={busy} onDrop={() => setPending(null)} onConfirm={() => void confirm()} />
      ) : null}
    </div>
  );
}

function BatchConfirmation({ pending, label, busy, onDrop, onConfirm }: { pending: PendingBatch; label: string; busy: boolean; onDrop: () => void; onConfirm: () => void }) {
  const dialog = useModalFocus({ onEscape: onDrop });
  const many = pending.drafts > 1;
  const numbers = numberRanges(pending.views.map((view) => view.fa.number));
  const reprises = pending.sheets.some(isClosedReprise);
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="dialog" aria-modal="true" aria-labelledby="fa-batch-title">
        <h2 id="fa-batch-title">{many ? `${pending.drafts} brouillons ouverts dans ta messagerie` : 'Brouillon ouvert dans ta messagerie'}</h2>
        <p>{`Bordereau et ${pending.views.length} PDF de FA joints${many ? ', répartis pour rester sous 18 Mo par mail' : ''}.`}</p>
        {pending.reminder ? (
          <>
            <p>Relis et envoie la relance depuis ta messagerie. Le statut des FA ne change pas.</p>
            <div className="row is-end">
              <Button type="button" onClick={onDrop}>
                Fermer
              </Button>
            </div>
          </>
        ) : (
          <>
            <p>
              {`Relis et envoie ${many ? 'les mails' : 'le mail'} depuis ta messagerie, puis confirme : les FA ${label} n°${numbers} passeront « Envoyée » le ${dateDisplay(today())}${reprises ? ', les reprises « Clôturée » (pour information)' : ''}.`}
            </p>
            <div className="row is-end">
              <Button type="button" variant="outline" disabled={busy} onClick={onDrop}>
                Pas encore envoyé
              </Button>
              <Button type="button" disabled={busy} onClick={onConfirm}>
                {many ? 'Les mails sont partis' : 'Le mail est parti'}
              </Button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
