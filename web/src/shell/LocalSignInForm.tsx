// The local sign-in screen and its first-launch form, which creates the
// administrator of this workstation. The form checks its fields itself (the
// web view's own validation is off) and sends the values as typed.

import { useState, type FormEvent } from 'react';
import { authClient, type User } from '../api/authClient';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { formFieldError } from '../components/formFieldError';
import { ArrowRightIcon, EyeIcon, EyeOffIcon, LockIcon, ShieldIcon } from '../components/icons';
import { AuthBrand } from './AuthBrand';
import { CapsLockHint } from './CapsLockHint';
import { FormNotice } from '../components/FormNotice';

type Props = { firstLaunch: boolean; onSignedIn: (user: User) => void };

const TEXTS = {
  firstLaunch: {
    eyebrow: 'PREMIER LANCEMENT',
    title: 'Bienvenue à bord.',
    lead: 'Créez le compte administrateur de cet ordinateur.',
    submit: 'Créer mon espace',
  },
  signIn: {
    eyebrow: 'VOTRE ESPACE LOCAL',
    title: 'Heureux de vous retrouver.',
    lead: 'Connectez-vous pour accéder à votre espace de travail.',
    submit: 'Se connecter',
  },
};

export function LocalSignInForm({ firstLaunch, onSignedIn }: Props) {
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useState(false);
  const texts = firstLaunch ? TEXTS.firstLaunch : TEXTS.signIn;
  const passwordType = shown ? 'text' : 'password';

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = event.currentTarget;
    const checkMessage = formFieldError(form);
    if (checkMessage) {
      setMessage(checkMessage);
      return;
    }
    const value = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
    if (firstLaunch && value('password') !== value('confirm')) {
      setMessage('Les mots de passe ne correspondent pas.');
      return;
    }
    setMessage('');
    setBusy(true);
    try {
      const user = firstLaunch
        ? await authClient.createAdmin({
            firstName: value('firstName'),
            lastName: value('lastName'),
            username: value('username'),
            password: value('password'),
          })
        : await authClient.login(value('username'), value('password'));
      onSignedIn(user);
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="auth-screen">
      <AuthBrand />
      <main className="auth-panel">
        <form className="auth-form" noValidate onSubmit={submit} aria-labelledby="auth-title">
          <header className="auth-form-head">
            <span className="shield">
              <ShieldIcon size={24} />
            </span>
            <span className="eyebrow">{texts.eyebrow}</span>
            <h1 id="auth-title">{texts.title}</h1>
            <p>{texts.lead}</p>
          </header>
          <FormNotice message={message} onClose={() => setMessage('')} />
          {firstLaunch ? (
            <div className="field-row">
              <div className="field">
                <label htmlFor="signin-first-name">Prénom</label>
                <input id="signin-first-name" name="firstName" required maxLength={100} autoComplete="given-name" />
              </div>
              <div className="field">
                <label htmlFor="signin-last-name">Nom</label>
                <input id="signin-last-name" name="lastName" required maxLength={100} autoComplete="family-name" />
              </div>
            </div>
          ) : null}
          <div className="field">
            <label htmlFor="signin-username">Identifiant</label>
            <input id="signin-username" name="username" required minLength={3} maxLength={64} autoComplete="username" />
          </div>
          <div className="field">
            <label htmlFor="signin-password">Mot de passe</label>
            <div className="input-with-action">
              <input
                id="signin-password"
                name="password"
                type={passwordType}
                required
                minLength={firstLaunch ? 12 : 1}
                autoComplete={firstLaunch ? 'new-password' : 'current-password'}
              />
              <button
                type="button"
                className="icon-button"
                aria-label={shown ? 'Masquer le mot de passe' : 'Afficher le mot de passe'}
                onClick={() => setShown((value) => !value)}
              >
                {shown ? <EyeOffIcon /> : <EyeIcon />}
              </button>
            </div>
            <CapsLockHint />
            {firstLaunch ? <span className="field-hint">12 caractères minimum. Privilégiez une phrase de passe.</span> : null}
          </div>
          {firstLaunch ? (
            <div className="field">
              <label htmlFor="signin-confirm">Confirmer le mot de passe</label>
              <input id="signin-confirm" name="confirm" type={passwordType} required autoComplete="new-password" />
            </div>
          ) : null}
          <Button type="submit" className="is-block" disabled={busy}>
            {busy ? (
              'Veuillez patienter…'
            ) : (
              <>
                {texts.submit}
                <ArrowRightIcon />
              </>
            )}
          </Button>
          <p className="auth-note">
            <LockIcon size={14} />
            Authentification locale · Mot de passe protégé par Argon2id
          </p>
        </form>
      </main>
    </div>
  );
}
