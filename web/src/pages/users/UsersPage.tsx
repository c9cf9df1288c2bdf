// The page "Utilisateurs": the local administrator lists the accounts of this
// installation and creates new ones. The creation form's own French checks run
// before anything is sent; the browser's validation is off.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { authClient, type Account, type Role } from '../../api/authClient';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { formFieldError, refuseField } from '../../components/formFieldError';
import { UsersIcon } from '../../components/icons';
import { PageTitle } from '../../components/PageTitle';
import { ROLE_LABELS, roleLabel } from './roles';

function accountCount(count: number): string {
  return `${count} utilisateur${count === 1 ? '' : 's'}`;
}

const dash = (value: string) => (value ? value : '—');

const IDENTIFIER = /^[A-Za-z0-9._-]+$/;
export const IDENTIFIER_HINT = 'Lettres sans accent, chiffres, point, tiret et tiret bas ; de 3 à 64 caractères.';
export const IDENTIFIER_REFUSAL =
  'L’identifiant ne peut contenir que des lettres sans accent, des chiffres, le point (.), le tiret (-) et le tiret bas (_).';

/** The form's own checks: the shared field rules, then the characters of the identifier. */
function creationFormError(form: HTMLFormElement): string | undefined {
  const message = formFieldError(form);
  if (message) return message;
  const username = form.elements.namedItem('username') as HTMLInputElement;
  if (IDENTIFIER.test(username.value)) return undefined;
  refuseField(username);
  return IDENTIFIER_REFUSAL;
}

export function UsersPage() {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [role, setRole] = useState<Role>('technician');
  const shown = useRef(true);

  const load = useCallback(async () => {
    const answer = await authClient.listUsers();
    if (shown.current) setAccounts(answer);
  }, []);

  useEffect(() => {
    shown.current = true;
    load().catch((failure: unknown) => {
      if (shown.current) setError(errorText(failure));
    });
    return () => {
      shown.current = false;
    };
  }, [load]);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = event.currentTarget;
    const value = (name: string) => (form.elements.namedItem(name) as HTMLInputElement | null)?.value ?? '';
    const refusal = creationFormError(form);
    if (refusal) {
      setError(refusal);
      return;
    }
    if (value('password') !== value('confirm')) {
      setError('Les mots de passe ne correspondent pas.');
      return;
    }
    setBusy(true);
    setError('');
    setSuccess('');
    const username = value('username');
    try {
      try {
        await authClient.createUser({
          firstName: value('firstName'),
          lastName: value('lastName'),
          username,
          password: value('password'),
          email: value('email'),
          phone: value('phone'),
          role,
        });
      } catch (failure) {
        if (shown.current) setError(errorText(failure));
        return;
      }
      if (!shown.current) return;
      form.reset();
      setFormOpen(false);
      setSuccess(`Compte « ${username} » créé. L’utilisateur peut se connecter sur cette installation.`);
      await load().catch((failure: unknown) => {
        if (shown.current) setError(errorText(failure));
      });
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  return (
    <div className="page users-page">
      <PageTitle title="Utilisateurs" subtitle="Comptes et accès de cette installation locale." />
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      {success ? (
        <p className="notice is-success" role="status">
          {success}
        </p>
      ) : null}
      {formOpen ? (
        <form className="card form users-form" noValidate onSubmit={submit} aria-labelledby="new-user-title">
          <h2 id="new-user-title">Nouvel utilisateur</h2>
          <fieldset className="form-group" disabled={busy}>
            <div className="field-row">
              <div className="field">
                <label htmlFor="user-first-name">Prénom *</label>
                <input id="user-first-name" name="firstName" required maxLength={100} autoComplete="given-name" />
              </div>
              <div className="field">
                <label htmlFor="user-last-name">Nom *</label>
                <input id="user-last-name" name="lastName" required maxLength={100} autoComplete="family-name" />
              </div>
            </div>
            <div className="field-row">
              <div className="field">
                <label htmlFor="user-username">Identifiant *</label>
                <input
                  id="user-username"
                  name="username"
                  required
                  minLength={3}
                  maxLength={64}
                  pattern="[A-Za-z0-9._\-]+"
                  autoComplete="off"
                  aria-describedby="user-username-hint"
                />
                <span id="user-username-hint" className="field-hint">
                  {IDENTIFIER_HINT}
                </span>
              </div>
              <div className="field">
                <label htmlFor="user-role">Rôle *</label>
                <select id="user-role" value={role} onChange={(event) => setRole(event.target.value as Role)}>
                  {ROLE_LABELS.map((entry) => (
                    <option key={entry.role} value={entry.role}>
                      {entry.label}
                    </option>
                  ))}
                </select>
              </div>
            </div>
            <div className="field-row">
              <div className="field">
                <label htmlFor="user-email">E-mail</label>
                <input id="user-email" name="email" type="email" maxLength={254} placeholder="prenom.nom@entreprise.fr" />
              </div>
              <div className="field">
                <label htmlFor="user-phone">Téléphone</label>
                <input id="user-phone" name="phone" type="tel" maxLength={40} placeholder="+33612345678" />
              </div>
            </div>
            <div className="field-row">
              <div className="field">
                <label htmlFor="user-password">Mot de passe *</label>
                <input id="user-password" name="password" type="password" required minLength={12} autoComplete="new-password" />
              </div>
              <div className="field">
                <label htmlFor="user-confirm">Confirmer le mot de passe *</label>
                <input id="user-confirm" name="confirm" type="password" required minLength={12} autoComplete="new-password" />
              </div>
            </div>
            <p className="field-hint">
              Administrateur : tous les accès. Technicien : saisie métier. Lecteur : consultation. Mot de passe : au moins 12 caractères.
            </p>
            <div className="form-actions">
              <Button type="submit">{busy ? 'Création…' : 'Créer le compte'}</Button>
              <Button type="button" variant="outline" onClick={() => setFormOpen(false)}>
                Annuler
              </Button>
            </div>
          </fieldset>
        </form>
      ) : (
        <div>
          <Button
            type="button"
            onClick={() => {
              setFormOpen(true);
              setError('');
            }}
          >
            <UsersIcon />
            Créer un utilisateur
          </Button>
        </div>
      )}
      <section className="card is-flush" aria-labelledby="users-count">
        <header className="card-header">
          <h2 id="users-count">{accountCount(accounts.length)}</h2>
        </header>
        <div className="table-scroll">
          <table className="table">
            <thead>
              <tr>
                <th scope="col">Nom et prénom</th>
                <th scope="col">Identifiant</th>
                <th scope="col">Rôle</th>
                <th scope="col">E-mail</th>
                <th scope="col">Téléphone</th>
              </tr>
            </thead>
            <tbody>
              {accounts.map((account) => (
                <tr key={account.id}>
                  <td>{`${account.firstName} ${account.lastName}`}</td>
                  <td className="mono">{account.username}</td>
                  <td>{roleLabel(account.role)}</td>
                  <td>{dash(account.email)}</td>
                  <td>{dash(account.phone)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </section>
    </div>
  );
}
