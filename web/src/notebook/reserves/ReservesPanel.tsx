// The notebook's piece of reserves and deviations: search, quick filter and
// order, creation, description and qualification, the fiches citing each
// reserve, the lift under the user's signature and its reopening, deletion,
// the anomaly sheets linked to the reserves, and the photos of each reserve.

import { useEffect, useRef, useState } from 'react';
import { FA_CHANGED, type AnomalySheet, type AnomalySheetView } from '../../api/anomaly';
import { AnomalySheetEditor } from '../../anomaly/AnomalySheetEditor';
import { nextNumberFor } from '../../anomaly/rules';
import { useFaListing } from '../../anomaly/useFaListing';
import { ChevronDownIcon, ChevronUpIcon, PlusIcon, SearchIcon } from '../../components/icons';
import type { TabScreenProps } from '../editorTabs';
import { reserveCitations } from '../fiches/blocks';
import type { Notebook, Reserve } from '../model';
import { displayDate, modelOf, notebookWording, pieceNumber, signatoryFunction, todayIso } from '../words';
import { CahierError } from '../widgets';
import { PhotoError } from './photoPreparation';
import { ReservePhotos } from './ReservePhotos';
import {
  addReserve,
  isBlocking,
  liftReserve,
  liftSummary,
  liftText,
  listedReserves,
  newReserveId,
  reopenReserve,
  reserveTally,
  signerText,
  storedOrder,
  storeOrder,
  type Order,
  type QuickFilter,
} from './reserveList';
import { reserveSheetLinks, sheetDraft, sheetLiftNote, skipAutolift, type SheetLink } from './sheetLinks';

const NO_FUNCTION = 'à renseigner dans « Mon pointage »';
export const FLUSH_FAILED = 'Enregistrement du cahier impossible : corrigez l’erreur affichée puis réessayez.';

export function BlockingChoice({ value, disabled, onChange }: { value: boolean | null | undefined; disabled: boolean; onChange: (value: boolean | null) => void }) {
  const tick = (choice: boolean) => onChange(value === choice ? null : choice);
  return (
    <div role="group" aria-label="Qualification de la réserve" className="cvr-blocking">
      <label>
        <input type="checkbox" checked={value === true} disabled={disabled} onChange={() => tick(true)} /> Bloquant
      </label>
      <label>
        <input type="checkbox" checked={value === false} disabled={disabled} onChange={() => tick(false)} /> Non bloquant
      </label>
    </div>
  );
}

type OpenedSheet = { view: AnomalySheetView | null; draft: AnomalySheet | null; reserveId: string };

export function ReservesPanel({ notebook, notebookId, change, flush, rights, identity, project, reserveFocus }: TabScreenProps) {
  const focused = reserveFocus ? notebook.reserves.find((reserve) => reserve.number === reserveFocus.number) : undefined;
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<QuickFilter>('none');
  const [order, setOrder] = useState<Order>(storedOrder);
  const [expanded, setExpanded] = useState<string | null>(focused?.id ?? null);
  const [lifting, setLifting] = useState<string | null>(null);
  const [liftedShown, setLiftedShown] = useState(Boolean(focused?.lift));
  const [liftNote, setLiftNote] = useState('');
  const [created, setCreated] = useState<string | null>(null);
  const [sheet, setSheet] = useState<OpenedSheet | null>(null);
  const [sheetError, setSheetError] = useState('');
  const createdArea = useRef<HTMLTextAreaElement>(null);
  const focusedRow = useRef<HTMLLIElement>(null);
  const sheetTop = useRef<HTMLDivElement>(null);
  const faListing = useFaListing(project.id);
  // A listing that cannot be read removes the links.
  const listing = faListing.error ? undefined : faListing.listing;
  const links = listing ? reserveSheetLinks(listing, notebookId) : null;
  const canCreateSheet = Boolean(listing?.canManage) && rights.writable;
  const words = notebookWording(notebook);

  const piece = pieceNumber(notebook, 'reserves');
  const reserves = notebook.reserves;
  const tally = reserveTally(reserves);
  const blockingCount = reserves.filter(isBlocking).length;
  const toSendCount = links ? reserves.filter((reserve) => links.get(reserve.id)?.status === 'a_envoyer').length : 0;
  const { open, lifted } = listedReserves(reserves, search, filter, order, (reserve) => links?.get(reserve.id)?.status === 'a_envoyer');
  const photosEditable = rights.editableState ? rights.point : rights.lift && notebook.state !== 'archived';
  const role = identity.role.trim() || signatoryFunction(notebook.header, identity.name);

  useEffect(() => {
    focusedRow.current?.scrollIntoView({ behavior: 'smooth', block: 'center' });
  }, []);

  useEffect(() => {
    if (sheet) sheetTop.current?.scrollIntoView({ block: 'start' });
  }, [sheet !== null]);

  useEffect(() => {
    if (!created || !createdArea.current) return;
    createdArea.current.scrollIntoView({ behavior: 'smooth', block: 'center' });
    createdArea.current.focus();
    createdArea.current.select();
    setCreated(null);
  }, [created]);

  // A photo belongs to a saved reserve: the notebook is saved first.
  const saveFirst = async () => {
    try {
      await flush();
    } catch {
      throw new PhotoError(FLUSH_FAILED);
    }
  };

  const edit = (id: string, apply: (reserve: Reserve) => void) =>
    change((copy: Notebook) => {
      const reserve = copy.reserves.find((candidate) => candidate.id === id);
      if (reserve) apply(reserve);
    });

  const create = () => {
    const id = newReserveId();
    change((copy) => void addReserve(copy, id));
    setSearch('');
    setFilter('none');
    setExpanded(id);
    setCreated(id);
  };

  const toggle = (id: string) => {
    if (expanded === id) {
      setExpanded(null);
      if (lifting === id) setLifting(null);
    } else setExpanded(id);
  };

  const startLift = (id: string, note = '') => {
    setExpanded(id);
    setLifting(id);
    setLiftNote(note);
  };

  const reopen = (reserve: Reserve) => {
    if (links?.get(reserve.id)?.status === 'cloturee') skipAutolift(notebookId, reserve.id);
    change((copy) => reopenReserve(copy, reserve.id));
  };

  const createSheet = async (reserve: Reserve) => {
    setSheetError('');
    try {
      await flush();
    } catch {
      setSheetError(FLUSH_FAILED);
      return;
    }
    setSheet({ view: null, draft: sheetDraft(notebook, notebookId, reserve, String(listing?.settings.orderNumber ?? '')), reserveId: reserve.id });
  };

  const sheetButtons = (reserve: Reserve, link: SheetLink | undefined) => {
    if (!links) return null;
    if (!link) {
      return canCreateSheet && !reserve.lift ? (
        <button type="button" className="button button-outline is-small" onClick={() => void createSheet(reserve)}>
          Créer une FA
        </button>
      ) : null;
    }
    return (
      <>
        <button type="button" className="button button-ghost is-small cvr-sheet" data-status={link.status} onClick={() => setSheet({ view: link.view, draft: null, reserveId: reserve.id })}>
          FA n°{link.number} · {link.label}
        </button>
        {link.status === 'cloturee' && !reserve.lift && rights.lift && lifting !== reserve.id ? (
          <button type="button" className="button button-primary is-small" onClick={() => startLift(reserve.id, sheetLiftNote(link))}>
            FA clôturée · lever la réserve
          </button>
        ) : null}
      </>
    );
  };

  const lift = (id: string) => {
    const stamp = identity.stamp();
    change((copy) => liftReserve(copy, id, stamp, role, liftNote));
    setLifting(null);
  };

  const renderReserve = (reserve: Reserve) => {
    const isExpanded = expanded === reserve.id;
    const citing = reserveCitations(notebook, reserve.number);
    const editableText = rights.point && !reserve.lift;
    const photos = reserve.photos ?? [];
    const photoCount = photos.length;
    const link = links?.get(reserve.id);
    return (
      <li
        key={reserve.id}
        ref={focused?.id === reserve.id ? focusedRow : undefined}
        className="cvr-reserve"
        data-lifted={reserve.lift ? '' : undefined}
        data-expanded={isExpanded ? '' : undefined}
      >
        <div className="cvr-row-line">
          <button type="button" className="cvr-row" aria-expanded={isExpanded} onClick={() => toggle(reserve.id)}>
            <span className="cvr-number">R{reserve.number}</span>
            <span className="cvr-row-text">
              <strong>{reserve.identification.trim() || 'Sans identification'}</strong>
              <small>{reserve.lift ? liftSummary(reserve.lift) : reserve.observations.trim() || 'Aucune observation'}</small>
            </span>
            {isBlocking(reserve) ? <span className="tag cvr-chip" data-tone="bad">Bloquant</span> : null}
            <span className="cvr-photo-count" title={`${photoCount} photo(s)`}>
              {photoCount} photo{photoCount > 1 ? 's' : ''}
            </span>
            {isExpanded ? <ChevronUpIcon size={16} /> : <ChevronDownIcon size={16} />}
          </button>
          <span className="cvr-row-sheet">{sheetButtons(reserve, link)}</span>
        </div>
        {isExpanded ? (
          <div className="cvr-detail">
            <div className="cvr-detail-top">
              <span className="tag cvr-chip" data-tone={reserve.lift ? 'good' : 'warn'}>
                {reserve.lift ? `Levée le ${displayDate(reserve.lift.date)}` : 'Ouverte'}
              </span>
              <BlockingChoice value={reserve.blocking} disabled={!editableText} onChange={(value) => edit(reserve.id, (target) => void (target.blocking = value))} />
            </div>
            <label className="cvr-field">
              <span>Identification de la réserve ou de l’écart</span>
              <textarea
                ref={created === reserve.id ? createdArea : undefined}
                rows={2}
                value={reserve.identification}
                disabled={!editableText}
                onChange={(event) => edit(reserve.id, (target) => void (target.identification = event.target.value))}
              />
            </label>
            <label className="cvr-field">
              <span>Observations</span>
              <textarea
                rows={1}
                placeholder="Constat, mesure, cause…"
                value={reserve.observations}
                disabled={!editableText}
                onChange={(event) => edit(reserve.id, (target) => void (target.observations = event.target.value))}
              />
            </label>
            {reserve.lift ? null : (
              <p className="cvr-citing">
                <span>Citée dans</span> {citing.length > 0 ? citing.join(', ') : 'aucune fiche pour l’instant'}
              </p>
            )}
            <div className="cvr-photos">
              <h4>Photos {photoCount}/3</h4>
              <ReservePhotos
                cahierId={notebookId}
                reserveId={reserve.id}
                photos={photos}
                editable={photosEditable}
                onBeforeAdd={saveFirst}
                onAdded={(reference) => edit(reserve.id, (target) => void (target.photos = [...(target.photos ?? []), reference]))}
                onAnnotated={(replaced, reference) =>
                  edit(reserve.id, (target) => {
                    const kept = target.photos ?? [];
                    const at = kept.findIndex((photo) => photo.id === replaced);
                    target.photos = at >= 0 ? kept.map((photo, index) => (index === at ? reference : photo)) : [...kept, reference];
                  })
                }
                onRemove={(id) => edit(reserve.id, (target) => void (target.photos = (target.photos ?? []).filter((photo) => photo.id !== id)))}
              />
            </div>
            {reserve.lift ? (
              <div className="cvr-lift-done">
                <p title={signerText(reserve.lift) ? `Signé par ${signerText(reserve.lift)}` : undefined}>{liftText(reserve.lift)}</p>
                {rights.reopen ? (
                  <button type="button" className="button button-outline is-small" onClick={() => reopen(reserve)}>
                    Rouvrir
                  </button>
                ) : null}
              </div>
            ) : lifting === reserve.id ? (
              <LiftForm
                notebook={notebook}
                reserve={reserve}
                name={identity.name}
                fullName={identity.fullName}
                visa={identity.visa}
                role={role}
                note={liftNote}
                citing={citing.length}
                onNote={setLiftNote}
                onCancel={() => setLifting(null)}
                onLift={() => lift(reserve.id)}
              />
            ) : (
              <div className="cvr-actions">
                {rights.lift ? (
                  <button type="button" className="button button-primary is-small" onClick={() => startLift(reserve.id)}>
                    Suivi de levée
                  </button>
                ) : null}
                {rights.configure && link ? (
                  <span className="cvt-muted" title="La réserve porte une fiche d’anomalie : elle est conservée pour la traçabilité.">
                    Réserve liée à la FA n°{link.number}
                  </span>
                ) : null}
                {rights.configure && !link && citing.length === 0 ? (
                  <button
                    type="button"
                    className="button button-ghost is-small cvr-delete"
                    onClick={() => change((copy) => void (copy.reserves = copy.reserves.filter((candidate) => candidate.id !== reserve.id)))}
                  >
                    Supprimer
                  </button>
                ) : null}
              </div>
            )}
          </div>
        ) : null}
      </li>
    );
  };

  const liftedVisible = liftedShown || search.trim() !== '';
  const sheetReserve = sheet ? reserves.find((reserve) => reserve.id === sheet.reserveId) : undefined;
  if (sheet && listing) {
    const register = sheet.draft?.origin === 'Contrôles' || sheet.view?.fa.origin === 'Contrôles' ? 'controles' : 'vt';
    return (
      <div ref={sheetTop} className="cvr-sheet-editor">
        <AnomalySheetEditor
          project={project}
          view={sheet.view}
          draft={sheet.draft}
          nextNumber={nextNumberFor(listing, register)}
          canManage={listing.canManage && (project.status === 'preparation' || project.status === 'active')}
          signer={{ name: identity.fullName || identity.name, function: identity.role.trim() || words.responsible, date: '' }}
          reserveOpen={Boolean(sheetReserve && !sheetReserve.lift)}
          onClose={() => setSheet(null)}
          onSaved={(view) => {
            setSheet((current) => (current ? { ...current, view, draft: null } : current));
            // The listing of this tab reloads on the event too.
            window.dispatchEvent(new Event(FA_CHANGED));
          }}
          onLiftReserve={
            rights.lift && sheetReserve
              ? () => {
                  const closed = sheet.view?.fa;
                  setSheet(null);
                  if (closed) startLift(sheetReserve.id, sheetLiftNote({ number: closed.number, closure: closed.closure?.observation }));
                }
              : undefined
          }
        />
      </div>
    );
  }
  return (
    <section className="cvr-panel" aria-labelledby="cvr-title">
      <header className="cvr-head">
        <div>
          <p className="cvt-eyebrow">PIÈCE {piece}</p>
          <h2 id="cvr-title">{modelOf(notebook) === 'marche' ? 'Réserves associées' : 'Liste des réserves et écarts'}</h2>
          <p className="cvt-muted">Anomalies, malfaçons et écarts constatés.</p>
        </div>
        {rights.point ? (
          <button type="button" className="button button-primary" onClick={create}>
            <PlusIcon size={16} /> Nouvelle réserve
          </button>
        ) : null}
      </header>
      <CahierError message={sheetError} />
      {reserves.length === 0 ? (
        <p className="cvt-empty">Néant — aucune réserve ni écart. La pièce {piece} sera imprimée avec la mention « Néant ».</p>
      ) : (
        <>
          <div className="cvr-toolbar">
            <label className="cvt-search">
              <SearchIcon size={16} />
              <input
                className="cvt-search-input"
                aria-label="Rechercher une réserve"
                placeholder="Rechercher : repère, réserve, observation…"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
              />
            </label>
            {blockingCount > 0 ? (
              <button
                type="button"
                className="button button-outline is-small"
                aria-pressed={filter === 'blocking'}
                onClick={() => setFilter((current) => (current === 'blocking' ? 'none' : 'blocking'))}
              >
                Bloquantes {blockingCount}
              </button>
            ) : null}
            {toSendCount > 0 ? (
              <button
                type="button"
                className="button button-outline is-small"
                aria-pressed={filter === 'fa'}
                onClick={() => setFilter((current) => (current === 'fa' ? 'none' : 'fa'))}
              >
                FA à envoyer {toSendCount}
              </button>
            ) : null}
            <button
              type="button"
              className="button button-ghost is-small"
              title="Inverser l’ordre des réserves"
              aria-label={order === 'asc' ? 'Ordre : R1 en premier. Afficher les plus récentes d’abord' : 'Ordre : plus récentes d’abord. Afficher R1 en premier'}
              onClick={() => {
                const next = order === 'asc' ? 'desc' : 'asc';
                storeOrder(next);
                setOrder(next);
              }}
            >
              {order === 'asc' ? 'R1 en premier' : 'Plus récentes d’abord'}
            </button>
            <div className="cvr-tally">
              <span>{tally.text}</span>
              <span
                className="cvr-tally-bar"
                role="progressbar"
                aria-valuenow={tally.percent}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-label={`${tally.lifted} réserve(s) levée(s) sur ${tally.total}`}
              >
                <span style={{ width: `${tally.percent}%` }} />
              </span>
            </div>
          </div>
          {open.length === 0 && lifted.length === 0 ? (
            <p className="cvt-empty">Aucune réserve ne correspond à la recherche.</p>
          ) : (
            <>
              <h3 className="cvr-group">Ouvertes {open.length}</h3>
              <ul className="cvr-list">{open.map(renderReserve)}</ul>
              <button type="button" className="cvr-group cvr-group-toggle" aria-expanded={liftedVisible} onClick={() => setLiftedShown((shown) => !shown)}>
                Levées {lifted.length} {liftedVisible ? <ChevronUpIcon size={14} /> : <ChevronDownIcon size={14} />}
              </button>
              {liftedVisible ? <ul className="cvr-list">{lifted.map(renderReserve)}</ul> : null}
            </>
          )}
        </>
      )}
    </section>
  );
}

type LiftFormProps = {
  notebook: Notebook;
  reserve: Reserve;
  name: string;
  fullName: string;
  visa: string;
  role: string;
  note: string;
  citing: number;
  onNote: (note: string) => void;
  onCancel: () => void;
  onLift: () => void;
};

function LiftForm({ notebook, reserve, name, fullName, visa, role, note, citing, onNote, onCancel, onLift }: LiftFormProps) {
  const signature = notebook.signatures?.[visa];
  const missing = role.trim() === '';
  return (
    <div className="cvr-lift-form" role="group" aria-label={`Levée de la réserve R${reserve.number}`}>
      <dl>
        <div>
          <dt>Date</dt>
          <dd>{displayDate(todayIso())}</dd>
        </div>
        <div>
          <dt>Nom</dt>
          <dd>{name}</dd>
        </div>
        <div>
          <dt>Fonction</dt>
          <dd>{role.trim() || NO_FUNCTION}</dd>
        </div>
        <div>
          <dt>Visa</dt>
          <dd>{signature ? <img className="cvr-signature" src={signature} alt={`Signature ${visa}`} /> : visa}</dd>
        </div>
      </dl>
      <label className="cvr-field">
        <span>Observations</span>
        <textarea rows={2} autoFocus placeholder="Ex. : clé posée, contrôle OK" value={note} onChange={(event) => onNote(event.target.value)} />
      </label>
      <p className="cvt-muted">
        Levée signée par {fullName}, non modifiable.{' '}
        {citing > 0 ? `${citing} case(s) citée(s) passeront de R${reserve.number} à C sous votre signature.` : 'Aucune case ne cite cette réserve.'}
      </p>
      <div className="cvr-actions">
        <button type="button" className="button button-ghost is-small" onClick={onCancel}>
          Annuler
        </button>
        <button
          type="button"
          className="button button-primary is-small"
          disabled={missing}
          title={missing ? 'Renseignez votre fonction dans « Mon pointage »' : undefined}
          onClick={onLift}
        >
          Lever la réserve
        </button>
      </div>
    </div>
  );
}
