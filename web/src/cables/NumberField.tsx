// A number typed the French way (decimal comma) or as a kilometre point
// ("12+500"). A text that does not read keeps the previous value and marks
// the field; a blank text clears it.

import { useState } from 'react';
import { formatKilometrePoint, parseDecimal, parseKilometrePoint } from './cableModel';

type Props = {
  value: number | null;
  onChange: (value: number | null) => void;
  placeholder?: string;
  disabled?: boolean;
  label: string;
  kilometrePoint?: boolean;
  className?: string;
  id?: string;
};

const shown = (value: number | null, kilometrePoint: boolean) =>
  kilometrePoint ? formatKilometrePoint(value) : value === null ? '' : String(value).replace('.', ',');

export function NumberField({ value, onChange, placeholder, disabled, label, kilometrePoint = false, className, id }: Props) {
  const [typed, setTyped] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  return (
    <input
      id={id}
      className={['number-field', className, invalid ? 'is-invalid' : ''].filter(Boolean).join(' ')}
      inputMode="decimal"
      aria-label={label}
      aria-invalid={invalid || undefined}
      placeholder={placeholder}
      disabled={disabled}
      value={typed ?? shown(value, kilometrePoint)}
      onFocus={() => setTyped(shown(value, kilometrePoint))}
      onBlur={() => {
        setTyped(null);
        setInvalid(false);
      }}
      onChange={(event) => {
        const text = event.target.value;
        setTyped(text);
        if (!text.trim()) {
          setInvalid(false);
          onChange(null);
          return;
        }
        const read = kilometrePoint ? parseKilometrePoint(text) : parseDecimal(text);
        setInvalid(read === undefined);
        if (read !== undefined) onChange(read);
      }}
    />
  );
}
