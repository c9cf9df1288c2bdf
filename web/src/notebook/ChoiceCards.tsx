// A radio group drawn as cards: icon, title and text, a check mark on the chosen one.

import type { ReactNode } from 'react';
import { CheckIcon } from '../components/icons';

export type Choice<T extends string> = { value: T; icon?: ReactNode; title: string; text?: ReactNode; disabled?: boolean };

type Props<T extends string> = { label: string; value: T; onChange: (value: T) => void; options: readonly Choice<T>[] };

export function ChoiceCards<T extends string>({ label, value, onChange, options }: Props<T>) {
  return (
    <div className="cvt-choices" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          disabled={option.disabled}
          className="cvt-choice"
          onClick={() => onChange(option.value)}
        >
          {option.icon ? <span className="cvt-choice-icon">{option.icon}</span> : null}
          <span className="cvt-choice-body">
            <strong>{option.title}</strong>
            {option.text ? <small>{option.text}</small> : null}
          </span>
          {option.value === value ? (
            <span className="cvt-choice-check" aria-hidden="true">
              <CheckIcon size={14} />
            </span>
          ) : null}
        </button>
      ))}
    </div>
  );
}
