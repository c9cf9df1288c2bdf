// The team of a project: its members, and for a VT manager or an
// administrator the pending proposals, their history and the form that
// proposes a VT agent. The team comes from the central service (or its
// offline copy); the panel refreshes it every 30 s, after a synchronisation,
// when the window regains the network or the focus.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { BUSINESS_SYNCED, projectsClient, type Project, type TeamCandidate, type TeamProposal, type TeamReply } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { CloseIcon, MailIcon, PlusIcon, SearchIcon, ShieldIcon, UsersIcon, HistoryIcon } from '../components/icons';

import { lowerFirst } from '../notebook/words';
import './team.css';

const REFRESH_MS = 30_000;
const SEARCH_DELAY_MS = 250;

export const ROLE_LABELS: Record<string, string> = { admin: 'Administrateur', responsable: 'Responsable VT', agent: 'Agent VT' };
export const STATUS_LABELS: Record<string, string> = {
  pending: 'En attente de l’administrateur',
  approved: 'Validée',
  rejected: 'Refusée',
  cancelled: 'Annulée',
};

/** The last team received per project, for as long as the page lives. */
export const teamSnapshots = new Map<string, TeamReply>();

/** Up to two initials of a name, "?" without any. */
export function initialsOf(name: string): string {
  const initials = name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((piece) => (Array.from(piece)[0] ?? '').toUpperCase())
    .join('');
  return initials || '?';
}

function Avatar({ name, photo, role }: { name: string; photo?: string | null; role?: string }) {
  return (
    <span className="project-team-avatar" data-role={role} aria-hidden="true">
      {photo?.startsWith('data:image/') ? <img src={photo} alt="" /> : initialsOf(name)}
    </span>
  );
}

type Props = { project: Project; embedded?: boolean; startAdding?: boolean };

export function ProjectTeamPanel({ project, embedded = false, startAdding = false }: Props) {
  const [team, setTeam] = useState<TeamReply | undefined>(() => teamSnapshots.get(project.id));
  const [error, setError] = useState('');
  const [adding, setAdding] = useState(startAdding);
  const counter = useRef(0);

  const refresh = useCallback(async () => {
    const mine = (counter.current += 1);
    try {
      const reply = await projectsClient.team(project.id);
      if (counter.current !== mine) return;
      teamSnapshots.set(project.id, reply);
      setTeam(reply);
      setError('');
    } catch (failure) {
      if (counter.current !== mine) return;
      teamSnapshots.delete(project.id);
      setTeam(undefined);
      setError(errorText(failure));
    }
  }, [project.id]);

  useEffect(() => {
    setTeam(teamSnapshots.get(project.id));
    queueMicrotask(() => void refresh());
    const timer = window.setInterval(() => void refresh(), REFRESH_MS);
    const onEvent = () => void refresh();
    for (const name of [BUSINESS_SYNCED, 'online', 'focus']) window.addEventListener(name, onEvent);
    return () => {
      counter.current += 1;
      window.clearInterval(timer);
      for (const name of [BUSINESS_SYNCED, 'online', 'focus']) window.removeEventListener(name, onEvent);
    };
  }, [project.id, refresh]);

  const manager = team !== undefined && team.role !== 'agent';
  const reachable = !team?.offline && !team?.pendingSync;
  const pending = team?.requests.filter((request) => request.status === 'pending') ?? [];
  const history = team?.requests.filter((request) => request.status !== 'pending').slice(0, 5) ?? [];

  const cancel = async (id: string) => {
    try {
      await projectsClient.teamCancel(project.id, id);
      await refresh();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <section className={`project-team ${embedded ? 'project-team-embedded' : 'card'}`} aria-labelledby={`project-team-${project.id}`}>
      <div className="project-team-head">
        <span className="project-team-icon">
          <UsersIcon size={18} />
        </span>
        <div>
          <h2 id={`project-team-${project.id}`}>{embedded ? 'Agents VT' : 'Équipe VT'}</h2>
          <p className="project-team-note">
            {team?.role && ROLE_LABELS[team.role]
              ? `Vous êtes ${lowerFirst(ROLE_LABELS[team.role])} sur ce chantier.`
              : 'Responsables et agents habilités sur ce chantier.'}
          </p>
        </div>
        {manager && reachable && !adding ? (
          <Button type="button" variant="outline" onClick={() => setAdding(true)}>
            <PlusIcon size={15} /> Ajouter un agent VT
          </Button>
        ) : null}
      </div>
      {error ? (
        <p className="project-team-error" role="alert">
          {error}
        </p>
      ) : null}
      {team?.pendingSync ? (
        <p className="project-team-note">Chantier en cours d’envoi à la plateforme : l’équipe et l’ajout d’agents VT seront disponibles dès sa synchronisation.</p>
      ) : null}
      {adding && reachable ? <ProjectTeamAddForm projectId={project.id} onClose={() => setAdding(false)} onSent={() => { setAdding(false); void refresh(); }} /> : null}
      {team && !team.pendingSync ? (
        <ul className="project-team-members">
          {team.members.map((member) => (
            <li key={member.id} data-state={member.state}>
              <Avatar name={member.name} photo={member.photo} role={member.role} />
              <span className="project-team-name">
                {member.name}
                {member.state !== 'active' ? <small>Compte désactivé</small> : null}
              </span>
              <span className="project-team-role" data-role={member.role}>
                {member.role === 'responsable' ? <ShieldIcon size={13} /> : null}
                {ROLE_LABELS[member.role] ?? member.role}
              </span>
            </li>
          ))}
          {!team.offline && team.members.length === 0 ? <li className="project-team-empty">Aucun membre synchronisé pour l’instant.</li> : null}
        </ul>
      ) : null}
      {manager && pending.length > 0 ? (
        <div className="project-team-requests">
          <h3>Demandes en attente</h3>
          <ul>
            {pending.map((request) => {
              const byMail = Boolean(request.email) && !request.accountId;
              return (
                <li key={request.id}>
                  {byMail ? (
                    <span className="project-team-avatar" data-role="pending" aria-hidden="true">
                      <MailIcon size={15} />
                    </span>
                  ) : (
                    <Avatar name={request.name} role="pending" />
                  )}
                  <span className="project-team-name">
                    {request.name}
                    <small>
                      <HistoryIcon size={12} /> {STATUS_LABELS.pending}
                      {byMail ? ' · invitation par e-mail' : ''}
                    </small>
                  </span>
                  <button type="button" className="project-team-cancel" aria-label={`Annuler la demande pour ${request.name}`} onClick={() => void cancel(request.id)}>
                    <CloseIcon size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
      {manager && history.length > 0 ? (
        <ul className="project-team-history">
          {history.map((request) => (
            <li key={request.id} data-status={request.status}>
              {request.name} · {STATUS_LABELS[request.status] ?? request.status}
            </li>
          ))}
        </ul>
      ) : null}
      {team && !manager ? <p className="project-team-note">Les ajouts d’agents sont proposés par le responsable VT puis validés par l’administrateur.</p> : null}
    </section>
  );
}

type FormProps = { projectId: string; onClose: () => void; onSent: () => void };

/** The proposal of a VT agent: an existing technician, or an invitation by e-mail. */
export function ProjectTeamAddForm({ projectId, onClose, onSent }: FormProps) {
  const [search, setSearch] = useState('');
  const [candidates, setCandidates] = useState<TeamCandidate[]>([]);
  const [searching, setSearching] = useState(false);
  const [byMail, setByMail] = useState(false);
  const [email, setEmail] = useState('');
  const [name, setName] = useState('');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const query = search.trim();
  const searchable = !byMail && query.length >= 2;

  useEffect(() => {
    if (!searchable) return;
    let current = true;
    const timer = window.setTimeout(() => {
      setSearching(true);
      projectsClient.teamCandidates(projectId, query).then(
        (found) => {
          if (current) setCandidates(found.items);
        },
        (failure: unknown) => {
          if (current) setError(errorText(failure));
        },
      ).finally(() => {
        if (current) setSearching(false);
      });
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [projectId, query, searchable]);

  const propose = async (proposal: TeamProposal) => {
    setSending(true);
    setError('');
    try {
      await projectsClient.teamRequest(projectId, { ...proposal, note: message });
      onSent();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSending(false);
    }
  };
  const canMail = email.includes('@');
  const sendMail = () => void propose({ email: email.trim(), displayName: name.trim() });
  const inert = (event: KeyboardEvent) => {
    if (event.key === 'Enter') event.preventDefault();
  };

  return (
    <div className="project-team-add">
      <div className="project-team-add-head">
        <h3>Proposer un agent VT</h3>
        <button type="button" aria-label="Fermer" onClick={onClose}>
          <CloseIcon size={15} />
        </button>
      </div>
      <p className="project-team-note">L’administrateur de la plateforme valide chaque demande avant l’accès au chantier.</p>
      <div className="project-team-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={!byMail} onClick={() => setByMail(false)}>
          <SearchIcon size={14} /> Technicien existant
        </button>
        <button type="button" role="tab" aria-selected={byMail} onClick={() => setByMail(true)}>
          <MailIcon size={14} /> Pas encore de compte
        </button>
      </div>
      {error ? (
        <p className="project-team-error" role="alert">
          {error}
        </p>
      ) : null}
      {!byMail ? (
        <div className="project-team-search">
          <input
            autoFocus
            value={search}
            placeholder="Nom ou prénom du technicien…"
            aria-label="Rechercher un technicien"
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={inert}
          />
          {searchable ? (
            <ul className="project-team-results" aria-busy={searching}>
              {candidates.map((candidate) => (
                <li key={candidate.id}>
                  <Avatar name={candidate.name} role={candidate.pending ? 'pending' : undefined} />
                  <span className="project-team-name">{candidate.name}</span>
                  {candidate.pending ? (
                    <span className="project-team-role" data-role="pending">
                      Demande en attente
                    </span>
                  ) : (
                    <Button type="button" variant="outline" disabled={sending} onClick={() => void propose({ accountId: candidate.id })}>
                      Proposer
                    </Button>
                  )}
                </li>
              ))}
              {!searching && candidates.length === 0 ? <li className="project-team-empty">Aucun technicien trouvé. S’il n’a pas de compte, invitez-le par e-mail.</li> : null}
            </ul>
          ) : null}
        </div>
      ) : (
        <div
          className="project-team-email"
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            if (canMail && !sending) sendMail();
          }}
        >
          <label className="field">
            <span>Nom et prénom</span>
            <input maxLength={200} placeholder="Prénom NOM" value={name} onChange={(event) => setName(event.target.value)} />
          </label>
          <label className="field">
            <span>Adresse e-mail</span>
            <input type="email" required placeholder="prenom.nom@entreprise.fr" value={email} onChange={(event) => setEmail(event.target.value)} />
          </label>
          <Button type="button" disabled={sending || !canMail} onClick={sendMail}>
            <MailIcon size={15} /> Envoyer la demande
          </Button>
        </div>
      )}
      <label className="field project-team-message">
        <span>Message pour l’administrateur (facultatif)</span>
        <input maxLength={1000} placeholder="ex. Agent VT poste SEI 13, à partir du 03/11" value={message} onChange={(event) => setMessage(event.target.value)} onKeyDown={inert} />
      </label>
    </div>
  );
}
