// The Entreprises page: the shared companies directory with its filters and
// cards, the company editor and the deletion confirmation, and on a central
// session the synchronisation with the central service, its conflicts and
// their resolution, and the import of a former installation's companies.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { User } from '../api/authClient';
import { companiesClient, type CompanyConflict, type KeptVersion } from '../api/companies';
import { type Company } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { AlertTriangleIcon, DatabaseIcon, PlusIcon, SearchIcon } from '../components/icons';
import { CompanyEditor } from './CompanyEditor';
import { LogoImage } from './LogoImage';
import { conflictText, frenchLower, keptProjects, recoveredNotice, syncFailureText } from './companyTexts';
import './companies.css';

export const NOTICE_MS = 5000;

type Props = { user: User; central: boolean };
type Shown = 'all' | 'mine';

export function CompaniesPage({ user, central }: Props) {
  const [companies, setCompanies] = useState<Company[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [conflicts, setConflicts] = useState<CompanyConflict[]>([]);
  const [editor, setEditor] = useState<{ company?: Company }>();
  const [deleting, setDeleting] = useState<Company>();
  const [search, setSearch] = useState('');
  const [shown, setShown] = useState<Shown>('all');
  const syncing = useRef(false);
  const open = useRef(true);

  const reader = user.role === 'reader';
  const administrator = user.role === 'admin';

  const reload = useCallback(async () => {
    const listed = await companiesClient.list();
    if (open.current) setCompanies(listed);
  }, []);

  const synchronise = useCallback(async () => {
    if (syncing.current) return;
    syncing.current = true;
    setError('');
    setNotice('');
    try {
      await companiesClient.sync();
      await reload();
    } catch (failure) {
      const { text, namesCompanies } = syncFailureText(errorText(failure));
      if (open.current) setError(text);
      if (namesCompanies) await reload().catch(() => undefined);
    } finally {
      syncing.current = false;
      const found = await companiesClient.conflicts().catch(() => []);
      if (open.current) setConflicts(found);
    }
  }, [reload]);

  useEffect(() => {
    open.current = true;
    reload()
      .catch((failure) => open.current && setError(errorText(failure)))
      .finally(() => open.current && setLoading(false));
    const timer = central ? window.setTimeout(() => void synchronise(), 0) : undefined;
    return () => {
      open.current = false;
      window.clearTimeout(timer);
    };
  }, [reload, synchronise, central]);

  // The notice goes 5 seconds after it was last set.
  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(''), NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  // The routine clears the notice as it starts: a change's notice is set after.
  const afterChange = () => {
    if (central) void synchronise();
  };

  const busyWhile = async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (failure) {
      if (open.current) setError(errorText(failure));
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const choose = (conflict: CompanyConflict, keep: KeptVersion) =>
    busyWhile(async () => {
      await companiesClient.resolve(conflict.id, keep);
      await synchronise();
    });

  const recover = () =>
    busyWhile(async () => {
      const imported = await companiesClient.recover();
      await reload();
      setDeleting(undefined);
      await synchronise();
      setNotice(recoveredNotice(imported));
    });

  const refresh = async () => {
    setError('');
    try {
      await reload();
      setDeleting(undefined);
      if (central) await synchronise();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const confirmDeletion = (company: Company) =>
    busyWhile(async () => {
      await companiesClient.delete(company.id, company.revision);
      setCompanies((current) => current.filter((entry) => entry.id !== company.id));
      setDeleting(undefined);
      afterChange();
      setNotice(`« ${company.name} » a été retirée du répertoire. Les chantiers existants sont conservés.`);
    });

  const startEditing = (company?: Company) => {
    setNotice('');
    setError('');
    setEditor({ company });
  };

  const saved = (company: Company) => {
    setCompanies((current) => [company, ...current.filter((entry) => entry.id !== company.id)]);
    setEditor(undefined);
    afterChange();
    setNotice(`« ${company.name} » est disponible dans vos chantiers.`);
  };

  const live = companies.filter((company) => !company.deletedAt);
  const wanted = frenchLower(search.trim());
  const listed = live.filter(
    (company) => (shown === 'all' || company.createdBy === user.id) && frenchLower(company.name).includes(wanted),
  );
  const mayManage = (company: Company) =>
    !company.deletedAt && (administrator || (!reader && company.createdBy === user.id));
  const addButton = (
    <Button type="button" onClick={() => startEditing()}>
      <PlusIcon size={18} /> Ajouter une entreprise
    </Button>
  );

  return (
    <div className="companies-page stack">
      <header className="page-header">
        <div className="page-title">
          <span className="eyebrow">RÉPERTOIRE PARTAGÉ</span>
          <h1>Entreprises</h1>
          <p>Retrouvez les entreprises et leurs logos dans tous vos chantiers.</p>
          <p>
            {administrator
              ? 'Gérez le répertoire partagé pour tous les techniciens.'
              : reader
                ? 'Consultez les entreprises du répertoire partagé.'
                : 'Ajoutez et gérez vos entreprises.'}
          </p>
        </div>
        {!reader && !editor && !deleting ? addButton : null}
      </header>

      {administrator && central && !loading ? (
        <details className="card companies-import">
          <summary>
            <DatabaseIcon size={18} /> Importer une ancienne installation
          </summary>
          <p>Récupère les entreprises et leurs logos sans remplacer les éléments déjà présents.</p>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void recover()}>
            {busy ? 'Récupération…' : 'Récupérer les entreprises'}
          </Button>
        </details>
      ) : null}

      {central
        ? conflicts.map((conflict) => (
            <section key={conflict.id} className="notice is-warning company-conflict" role="alert">
              <AlertTriangleIcon size={20} />
              <div className="stack">
                <strong>« {conflict.name} » a changé sur cet ordinateur et sur le serveur</strong>
                <p>{conflictText(conflict)}</p>
                <div className="row">
                  <Button type="button" variant="outline" disabled={busy} onClick={() => void choose(conflict, 'server')}>
                    Garder celle du serveur
                  </Button>
                  <Button type="button" disabled={busy} onClick={() => void choose(conflict, 'local')}>
                    Garder la mienne
                  </Button>
                </div>
              </div>
            </section>
          ))
        : null}

      {error ? (
        <AlertBanner
          message={error}
          onClose={() => setError('')}
          content={
            <Button type="button" variant="outline" disabled={busy} onClick={() => void refresh()}>
              Actualiser
            </Button>
          }
        />
      ) : null}

      {notice ? (
        <section className="card company-notice" role="status" aria-live="polite">
          <strong>Opération réussie</strong>
          <p>{notice}</p>
        </section>
      ) : null}

      {editor ? <CompanyEditor company={editor.company} onSaved={saved} onCancel={() => setEditor(undefined)} /> : null}

      {deleting ? (
        <section className="card company-deletion" aria-labelledby="company-deletion-title">
          <h2 id="company-deletion-title">Retirer « {deleting.name} » du répertoire ?</h2>
          <p>L’entreprise ne sera plus proposée pour les nouveaux chantiers. {keptProjects(deleting.projectCount ?? 0)}</p>
          <div className="row">
            <Button type="button" className="button-danger" disabled={busy} onClick={() => void confirmDeletion(deleting)}>
              {busy ? 'Suppression…' : 'Confirmer la suppression'}
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={() => setDeleting(undefined)}>
              Annuler
            </Button>
          </div>
        </section>
      ) : null}

      <div className="companies-filters row">
        <div className="field">
          <label htmlFor="company-search">Rechercher une entreprise</label>
          <div className="companies-search">
            <SearchIcon size={18} />
            <input
              id="company-search"
              type="search"
              placeholder="Rechercher par nom…"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
        </div>
        <div className="field">
          <label htmlFor="company-shown">Afficher</label>
          <select id="company-shown" value={shown} onChange={(event) => setShown(event.target.value as Shown)}>
            <option value="all">Toutes les entreprises</option>
            <option value="mine">Mes entreprises</option>
          </select>
        </div>
      </div>

      {loading ? (
        <div className="empty-state" aria-busy="true">
          <span className="companies-spinner" aria-hidden="true" />
          <p>Chargement des entreprises…</p>
        </div>
      ) : live.length === 0 ? (
        <div className="empty-state">
          <h2>Votre répertoire est vide</h2>
          <p>Ajoutez une entreprise pour commencer.</p>
          {!reader ? addButton : null}
        </div>
      ) : listed.length === 0 ? (
        <div className="empty-state">
          <h2>Aucun résultat</h2>
          <p>Modifiez votre recherche ou le filtre.</p>
        </div>
      ) : (
        <ul className="card-grid companies-list">
          {listed.map((company) => (
            <li key={company.id} className="card company-card">
              <div className="company-card-head">
                <LogoImage hash={company.logoHash} label={company.name} />
                <span className={company.createdBy === user.id ? 'badge is-accent' : 'badge'}>
                  {company.createdBy === user.id ? 'Ajoutée par vous' : 'Répertoire partagé'}
                </span>
              </div>
              <h3>{company.name}</h3>
              <p className="field-hint">
                {company.projectCount ?? 0} chantier{(company.projectCount ?? 0) > 1 ? 's' : ''}
              </p>
              {mayManage(company) ? (
                <div className="row">
                  <Button type="button" variant="outline" disabled={Boolean(deleting)} onClick={() => startEditing(company)}>
                    Modifier
                  </Button>
                  <Button
                    type="button"
                    variant="ghost"
                    disabled={Boolean(deleting)}
                    onClick={() => {
                      setNotice('');
                      setError('');
                      setDeleting(company);
                    }}
                  >
                    Supprimer
                  </Button>
                </div>
              ) : null}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
