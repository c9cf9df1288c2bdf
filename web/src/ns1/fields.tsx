// The small form pieces of the NS1 screens: a labelled choice among fixed
// (value, label) pairs, and a refusal shown where it happened.

export function ChoiceField({ label, value, choices, onChange }: { label: string; value: string; choices: readonly (readonly [string, string])[]; onChange: (value: string) => void }) {
  return (
    <label className="field">
      <span>{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        {choices.map(([choice, text]) => (
          <option key={choice} value={choice}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ErrorNotice({ message }: { message: string }) {
  return message ? (
    <p className="notice is-error" role="alert">
      {message}
    </p>
  ) : null;
}
