// The step navigation both trainers share: numbered steps, the action panel, Précédent / Étape suivante, arrow keys.
import { useState, type KeyboardEvent, type ReactNode } from 'react';

export type StepTone = 'success' | 'failure';

/** The current step of a trainer; `restart` brings it back to the first step (every change of test or setting). */
export function useTrainerStep(count: number) {
  const [step, setStep] = useState(0);
  const current = Math.min(step, count - 1);
  return {
    step: current,
    goTo: (index: number) => setStep(Math.max(0, Math.min(count - 1, index))),
    restart: () => setStep(0),
  };
}

type Props = {
  label: string;
  titles: string[];
  step: number;
  goTo: (index: number) => void;
  tone?: StepTone;
  header: ReactNode;
  /** The step's text, shown in the action panel under its heading. */
  action: ReactNode;
  children: ReactNode;
};

export function TrainerFrame({ label, titles, step, goTo, tone, header, action, children }: Props) {
  const last = step === titles.length - 1;
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'ArrowRight' && !last) goTo(step + 1);
    else if (event.key === 'ArrowLeft' && step > 0) goTo(step - 1);
    else return;
    event.preventDefault();
  };
  return (
    <section className="trainer" aria-label={label} tabIndex={0} onKeyDown={onKeyDown}>
      {header}
      <ol className="trainer-steps" aria-label="Étapes">
        {titles.map((title, index) => (
          <li key={index}>
            <button
              type="button"
              className={index === step ? 'trainer-step is-current' : index < step ? 'trainer-step is-done' : 'trainer-step'}
              aria-current={index === step ? 'step' : undefined}
              onClick={() => goTo(index)}
            >
              <span className="trainer-step-mark">{index < step ? '✓' : index + 1}</span> <span>{title}</span>
            </button>
          </li>
        ))}
      </ol>
      <div className={tone ? `trainer-action is-${tone}` : 'trainer-action'} aria-live="polite">
        <h4>{`Étape ${step + 1} / ${titles.length} · ${titles[step]}`}</h4>
        {action}
        <div className="trainer-action-buttons">
          <button type="button" className="button button-ghost is-small" disabled={step === 0} onClick={() => goTo(step - 1)}>
            Précédent
          </button>
          <button type="button" className="button is-small" onClick={() => goTo(last ? 0 : step + 1)}>
            {last ? 'Recommencer' : 'Étape suivante'}
          </button>
        </div>
      </div>
      {children}
    </section>
  );
}

/** A row of buttons choosing one value, as the tests and settings are chosen. */
export function Choice<T extends string>({ label, options, value, onChange }: { label: string; options: ReadonlyArray<readonly [T, string]>; value: T; onChange: (value: T) => void }) {
  return (
    <div className="trainer-choice" role="group" aria-label={label}>
      <span className="trainer-choice-label">{label}</span>
      <div className="trainer-choice-buttons">
        {options.map(([id, text]) => (
          <button key={id} type="button" className={id === value ? 'trainer-choice-button is-selected' : 'trainer-choice-button'} aria-pressed={id === value} onClick={() => onChange(id)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}
