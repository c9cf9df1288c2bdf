// The small widgets of the notebook screens: the state chip, the
// synchronisation badge, the labelled field and the confirmation dialog.

import { cloneElement, useEffect, useId, useRef, type ReactElement, type ReactNode } from 'react';
import { AlertTriangleIcon, CheckIcon, CloseIcon, DatabaseIcon, RefreshIcon } from '../components/icons';
import { stateLabels, type NotebookState } from './words';
import { useModalFocus } from '../components/modalFocus';

export function CahierStateChip({ state }: { state: string }) {
  return (
    <span className="cvt-state" data-state={state}>
      {stateLabels[state as NotebookState] ?? state}
    </span>
  );
}

export type SyncTone = 'ok' | 'wait' | 'bad' | 'local';

export function syncLook(sync: string | null | undefined): { tone: SyncTone; label: string } {
  switch (sync) {
    case 'accepted':
      return { tone: 'ok', label: 'Sauvegardé sur le serveur' };
    case 'pending':
    case 'blocked':
      return { tone: 'wait', label: 'En attente de synchronisation' };
    case 'conflict':
      return { tone: 'bad', label: 'Conflit à résoudre' };
    case 'rejected':
    case 'quarantined':
      return { tone: 'bad', label: 'Refusé par le serveur' };
    default:
      return { tone: 'local', label: 'Enregistré sur ce poste' };
  }
}

function SyncIcon({ tone }: { tone: SyncTone }) {
  if (tone === 'ok') return <CheckIcon size={14} />;
  if (tone === 'wait') return <RefreshIcon size={14} />;
  if (tone === 'bad') return <AlertTriangleIcon size={14} />;
  return <DatabaseIcon size={14} />;
}

export function CahierSyncBadge({ sync, compact = false }: { sync: string | null | undefined; compact?: boolean }) {
  const { tone, label } = syncLook(sync);
  if (compact) {
    return (
      <span className="cvt-sync-icon" data-tone={tone} title={label} role="img" aria-label={label}>
        <SyncIcon tone={tone} />
      </span>
    );
  }
  return (
    <span className="cvt-sync" data-tone={tone}>
      <SyncIcon tone={tone} />
      <span>{label}</span>
    </span>
  );
}

type FieldProps = { label: ReactNode; hint?: ReactNode; wide?: boolean; className?: string; children: ReactElement<{ 'aria-describedby'?: string }> };

/** A caption, its control and a hint under it; the hint describes the control without lengthening its name. */
export function CahierField({ label, hint, wide, className, children }: FieldProps) {
  const hintId = useId();
  const classes = ['cvt-field', wide ? 'cvt-field-wide' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <label className={classes}>
      <span className="cvt-field-label">{label}</span>
      {hint ? cloneElement(children, { 'aria-describedby': hintId }) : children}
      {hint ? (
        <small id={hintId} className="cvt-field-hint" aria-hidden="true">
          {hint}
        </small>
      ) : null}
    </label>
  );
}

/** A modal frame: titled by its heading, closed by Escape unless `locked`. */
/** A refusal or failure, read out when it appears; nothing when there is none. */
export function CahierError({ message }: { message: string | null | undefined }) {
  return message ? (
    <p className="cvt-error" role="alert">
      {message}
    </p>
  ) : null;
}

export function CahierModal({
  title,
  className,
  locked = false,
  onClose,
  children,
}: {
  title: ReactNode;
  className?: string;
  locked?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const headingId = useId();
  const dialog = useModalFocus({ onEscape: locked ? null : onClose });
  return (
    <div className="modal-overlay cvt-overlay">
      <div ref={dialog} className={['modal', 'cvt-dialog', className ?? ''].filter(Boolean).join(' ')} role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <header className="cvt-dialog-head">
          <h2 id={headingId}>{title}</h2>
          <button type="button" className="icon-button" aria-label="Fermer" disabled={locked} onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}

type ConfirmProps = {
  title: string;
  confirmLabel: string;
  danger?: boolean;
  children?: ReactNode;
  onConfirm: () => void;
  onClose: () => void;
};

type ActionsProps = {
  cancelLabel?: string;
  confirmLabel: ReactNode;
  danger?: boolean;
  onCancel: () => void;
  /** Absent: the dialog has only its cancel button. */
  onConfirm?: () => void;
};

/** The buttons at the foot of a notebook dialog; the last one has the focus. */
export function CahierDialogActions({ cancelLabel = 'Annuler', confirmLabel, danger, onCancel, onConfirm }: ActionsProps) {
  const last = useRef<HTMLButtonElement>(null);
  useEffect(() => last.current?.focus(), []);
  return (
    <footer className="cvt-dialog-actions">
      <button ref={onConfirm ? undefined : last} type="button" className="button button-outline" onClick={onCancel}>
        {cancelLabel}
      </button>
      {onConfirm ? (
        <button ref={last} type="button" className={`button ${danger ? 'button-danger' : 'button-primary'}`} onClick={onConfirm}>
          {confirmLabel}
        </button>
      ) : null}
    </footer>
  );
}

export function CahierConfirmDialog({ title, confirmLabel, danger, children, onConfirm, onClose }: ConfirmProps) {
  return (
    <CahierModal title={title} onClose={onClose}>
      <div className="cvt-dialog-body">{children}</div>
      <CahierDialogActions confirmLabel={confirmLabel} danger={danger} onCancel={onClose} onConfirm={onConfirm} />
    </CahierModal>
  );
}
