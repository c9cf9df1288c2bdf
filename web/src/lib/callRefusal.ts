// The refusal of a call to the native side, as the transport gives it and the
// screens read it.

/** A refused call: either the program's own `{code, message}` or the shell's plain text. */
export class InvokeError extends Error {
  readonly code: string | null;
  constructor(message: string, code: string | null) {
    super(message);
    this.code = code;
  }
}
