// The recovery-key dialog and its trigger: the phrase that protects the
// profile's .cvkey file, collected to export the key ("export") or to restore
// it from such a file ("restore"); the native side opens the file dialog.

import { useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Button } from '../components/Button';
import { recoveryClient } from '../api/recovery';
import { errorText } from '../api/errorText';
import { CheckIcon, CloseIcon, EyeIcon, EyeOffIcon, KeyIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';
import {
  phraseAcceptable,
  phraseOverLimit,
  phraseStrength,
  type RecoveryKeyMode,
} from './recoveryKey';
import './recovery.css';

const TEXT = {
  export: {
    trigger: 'Sauvegarder ma clé de profil',
    title: 'Sauvegarder votre clé',
    intro: 'Protégez votre fichier de récupération avec une phrase que vous seul connaissez.',
    placeholder: 'Une phrase longue et personnelle',
    note: 'Ce fichier protège votre clé, pas vos données. Gardez une sauvegarde de vos données et conservez la phrase séparément du fichier.',
    submit: 'Enregistrer la clé chiffrée',
    done: 'Clé sauvegardée. Conservez le fichier et sa phrase séparément, hors de cet appareil.',
  },
  restore: {
    trigger: 'Restaurer une clé de profil',
    title: 'Restaurer votre clé',
    intro: 'Saisissez la phrase qui protège votre fichier de récupération .cvkey.',
    placeholder: 'Votre phrase de récupération',
    note: 'Un compte autorisé et le profil chiffré d’origine sont nécessaires. Une clé déjà présente ne sera pas remplacée.',
    submit: 'Choisir le fichier .cvkey',
    done: 'Clé restaurée. Fermez cette fenêtre puis ouvrez votre espace.',
  },
} as const;

type Feedback = { tone: 'success' | 'warning' | 'error'; text: string } | null;

/** The trigger button with its key icon (the icon alone when `compact`, as in the top bar), and the dialog it opens. */
type TriggerProps = {
  mode: RecoveryKeyMode;
  className?: string;
  compact?: boolean;
  /** Called once the key is exported or restored. */
  onDone?: () => void;
};

export function RecoveryKeyTrigger({ mode, className, compact = false, onDone }: TriggerProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const text = TEXT[mode].trigger;
  return (
    <>
      <Button
        ref={trigger}
        type="button"
        variant={compact ? 'ghost' : 'outline'}
        className={className}
        title={text}
        aria-label={compact ? text : undefined}
        onClick={() => setOpen(true)}
      >
        <KeyIcon size={16} />
        {compact ? null : text}
      </Button>
      {open ? <RecoveryKeyDialog mode={mode} opener={trigger.current} onClose={() => setOpen(false)} onDone={onDone} /> : null}
    </>
  );
}

type DialogProps = { mode: RecoveryKeyMode; opener: Element | null; onClose: () => void; onDone?: () => void };

export function RecoveryKeyDialog({ mode, opener, onClose, onDone }: DialogProps) {
  const text = TEXT[mode];
  const [phrase, setPhrase] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [phraseShown, setPhraseShown] = useState(false);
  const [confirmationShown, setConfirmationShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState<Feedback>(null);
  const id = useId();

  const close = () => {
    if (busy) return;
    setPhrase('');
    setConfirmation('');
    setFeedback(null);
    onClose();
  };
  const dialog = useModalFocus({ onEscape: busy ? null : close, opener });

  const submit = async () => {
    if (busy || !phraseAcceptable(mode, phrase, confirmation)) return;
    setFeedback(null);
    setPhraseShown(false);
    setConfirmationShown(false);
    setBusy(true);
    try {
      const done = await (mode === 'export' ? recoveryClient.exportKey : recoveryClient.restoreKey)(phrase);
      setFeedback(done ? { tone: 'success', text: text.done } : { tone: 'warning', text: 'Sélection du fichier annulée.' });
      if (done) onDone?.();
    } catch (failure) {
      setFeedback({ tone: 'error', text: errorText(failure) });
    } finally {
      setPhrase('');
      setConfirmation('');
      setBusy(false);
    }
  };

  const strength = phraseStrength(phrase);
  const mismatch = confirmation !== '' && confirmation !== phrase;
  // At the body: an opener's ancestor with a filter or transform (the top bar's
  // backdrop blur) would hold the fixed overlay inside its own box.
  return createPortal(
    <div className="modal-overlay">
      <div ref={dialog} className="modal recovery-key-dialog" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`} aria-busy={busy}>
        <header className="recovery-key-head">
          <div>
            <span className="eyebrow">RÉCUPÉRATION DU PROFIL</span>
            <h2 id={`${id}-title`}>{text.title}</h2>
          </div>
          <button type="button" className="icon-button" aria-label="Fermer la récupération" title="Fermer la récupération" onClick={close}>
            <CloseIcon size={16} />
          </button>
        </header>
        <p>{text.intro}</p>
        <form
          className="dialog-form"
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <PhraseField
            label="Phrase de récupération"
            value={phrase}
            onChange={setPhrase}
            shown={phraseShown}
            onShown={setPhraseShown}
            placeholder={text.placeholder}
            toggle={['Afficher la phrase', 'Masquer la phrase']}
            newPassword={mode === 'export'}
            disabled={busy}
          />
          {mode === 'export' ? (
            <div className="recovery-key-strength" data-score={strength.score}>
              <p>
                <span>Robustesse {strength.label}</span> <span>{strength.characters} caractères</span>
              </p>
              <meter min={0} max={4} value={strength.score} aria-label="Robustesse de la phrase" />
              <div className="recovery-key-bars" aria-hidden="true">
                {[1, 2, 3, 4].map((bar) => (
                  <span key={bar} data-on={strength.score >= bar ? 'true' : undefined} />
                ))}
              </div>
              <small>16 caractères minimum. Visez plusieurs mots sans lien entre eux. Estimation indicative.</small>
              {phraseOverLimit(phrase) ? (
                <p className="notice is-error" role="alert">
                  Cette phrase dépasse la limite de 1 024 octets.
                </p>
              ) : null}
            </div>
          ) : (
            <small>Utilisez exactement la phrase choisie lors de la sauvegarde.</small>
          )}
          {mode === 'export' ? (
            <>
              <PhraseField
                label="Confirmer la phrase"
                value={confirmation}
                onChange={setConfirmation}
                shown={confirmationShown}
                onShown={setConfirmationShown}
                placeholder="Saisissez à nouveau votre phrase"
                toggle={['Afficher la confirmation', 'Masquer la confirmation']}
                newPassword
                invalid={mismatch}
                disabled={busy}
              />
              <small className="recovery-key-match" data-match={confirmation !== '' && !mismatch ? 'true' : undefined}>
                {confirmation === '' ? (
                  'La confirmation évite une erreur de saisie.'
                ) : mismatch ? (
                  'Les deux phrases ne correspondent pas encore.'
                ) : (
                  <>
                    <CheckIcon size={14} />
                    {' Les deux phrases correspondent'}
                  </>
                )}
              </small>
            </>
          ) : null}
          <p className="recovery-key-note">{text.note}</p>
          {feedback ? (
            <p className={`notice is-${feedback.tone}`} role={feedback.tone === 'error' ? 'alert' : 'status'} data-tone={feedback.tone}>
              {feedback.text}
            </p>
          ) : null}
          <div className="row is-end">
            <Button type="button" variant="outline" onClick={close}>
              Fermer
            </Button>
            <Button type="submit" disabled={busy || !phraseAcceptable(mode, phrase, confirmation)}>
              {busy ? (
                <>
                  <span className="central-spinner" aria-hidden="true" />
                  Traitement en cours…
                </>
              ) : (
                text.submit
              )}
            </Button>
          </div>
        </form>
      </div>
    </div>,
    document.body,
  );
}

type FieldProps = {
  label: string;
  value: string;
  onChange: (value: string) => void;
  shown: boolean;
  onShown: (shown: boolean) => void;
  placeholder: string;
  toggle: readonly [string, string];
  newPassword: boolean;
  invalid?: boolean;
  disabled: boolean;
};

function PhraseField({ label, value, onChange, shown, onShown, placeholder, toggle, newPassword, invalid, disabled }: FieldProps) {
  const id = useId();
  const toggleText = shown ? toggle[1] : toggle[0];
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <div className="recovery-key-input">
        <input
          id={id}
          type={shown ? 'text' : 'password'}
          value={value}
          maxLength={1024}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          autoComplete={newPassword ? 'new-password' : 'off'}
          placeholder={placeholder}
          aria-invalid={invalid ? 'true' : undefined}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" className="icon-button" aria-label={toggleText} title={toggleText} aria-pressed={shown} disabled={disabled} onClick={() => onShown(!shown)}>
          {shown ? <EyeOffIcon size={16} /> : <EyeIcon size={16} />}
        </button>
      </div>
    </div>
  );
}
