// A form's own refusal of one field, written under it where no notice covers it.

export function FieldRefusal({ message }: { message: string | undefined }) {
  return message ? (
    <p className="field-error" role="alert">
      {message}
    </p>
  ) : null;
}
