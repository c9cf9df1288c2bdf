// The password card of the settings page in local mode. The session stays open
// after a change.

import { useState, type FormEvent } from 'react';
import { authClient } from '../../api/authClient';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { formFieldError } from '../../components/formFieldError';
import { KeyIcon } from '../../components/icons';
import { SettingsCard } from './SettingsCard';
import { FormNotice } from '../../components/FormNotice';

export function ChangePasswordForm() {
  const [message, setMessage] = useState('');
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = event.currentTarget;
    const checkMessage = formFieldError(form);
    if (checkMessage) {
      setMessage(checkMessage);
      setSuccess('');
      return;
    }
    setMessage('');
    setSuccess('');
    const value = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
    if (value('newPassword') !== value('confirmation')) {
      setMessage('Les nouveaux mots de passe ne correspondent pas.');
      return;
    }
    setBusy(true);
    try {
      await authClient.changePassword(value('currentPassword'), value('newPassword'));
      form.reset();
      setSuccess('Mot de passe modifié. Utilisez le nouveau à la prochaine connexion.');
    } catch (failure) {
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard name="password" icon={<KeyIcon />} title="Changer mon mot de passe" lead="Choisissez au moins 12 caractères.">
      <form className="form" noValidate onSubmit={submit}>
        <FormNotice message={message} onClose={() => setMessage('')} />
        {success ? (
          <p className="notice is-success" role="status">
            {success}
          </p>
        ) : null}
        <div className="field">
          <label htmlFor="password-current">Mot de passe actuel</label>
          <input id="password-current" name="currentPassword" type="password" required autoComplete="current-password" disabled={busy} />
        </div>
        <div className="field">
          <label htmlFor="password-new">Nouveau mot de passe</label>
          <input id="password-new" name="newPassword" type="password" required minLength={12} autoComplete="new-password" disabled={busy} />
        </div>
        <div className="field">
          <label htmlFor="password-confirmation">Confirmer le nouveau mot de passe</label>
          <input
            id="password-confirmation"
            name="confirmation"
            type="password"
            required
            minLength={12}
            autoComplete="new-password"
            disabled={busy}
          />
        </div>
        <div className="form-actions">
          <Button type="submit" disabled={busy}>
            {busy ? 'Enregistrement…' : 'Modifier mon mot de passe'}
          </Button>
        </div>
      </form>
    </SettingsCard>
  );
}
