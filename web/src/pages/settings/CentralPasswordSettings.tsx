// The password card of "Paramètres" in central mode: the password is changed
// on the identity provider's security page, which opens in the browser.

import { useRef, useState } from 'react';
import { cloudClient } from '../../api/cloud';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { KeyIcon } from '../../components/icons';
import { SettingsCard } from './SettingsCard';

const OPENED = 'La page sécurisée a été ouverte dans votre navigateur. L’ouverture seule ne change pas votre mot de passe.';

export function CentralPasswordSettings() {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const running = useRef(false);

  const open = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setResult(null);
    try {
      await cloudClient.passwordSettings();
      setResult({ ok: true, text: OPENED });
    } catch (failure) {
      setResult({ ok: false, text: errorText(failure) });
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <SettingsCard
      name="password"
      icon={<KeyIcon />}
      title="Mot de passe"
      lead="Modifiez le mot de passe de votre compte Corvantile sur sa page sécurisée. Une connexion Internet est nécessaire."
    >
      <ol className="password-steps">
        <li>Ouvrez la sécurité de votre compte et reconnectez-vous si demandé.</li>
        <li>Dans « Mot de passe », choisissez « Mettre à jour » et saisissez votre nouveau mot de passe.</li>
        <li>Après confirmation, revenez dans l’application.</li>
      </ol>
      <div className="form-actions">
        <Button type="button" aria-busy={busy} onClick={() => void open()}>
          {busy ? 'Ouverture…' : 'Changer mon mot de passe'}
        </Button>
      </div>
      {result ? (
        <p className={result.ok ? 'notice is-success' : 'notice is-error'} role={result.ok ? 'status' : 'alert'}>
          {result.text}
        </p>
      ) : null}
      <p className="field-hint">Votre double authentification, vos fichiers et vos pointages sont conservés.</p>
    </SettingsCard>
  );
}
