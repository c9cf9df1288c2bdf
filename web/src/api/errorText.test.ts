import { describe, expect, it } from 'vitest';
import { UNREACHABLE_SERVICE, errorText } from './errorText';
import { InvokeError } from './transport';

describe('errorText', () => {
  class PageError extends Error {}
  it.each([
    [{ code: 'Validation', message: 'Saisie invalide.' }, 'Saisie invalide.'],
    [new InvokeError('Session verrouillée. Connectez-vous pour continuer.', 'Session'), 'Session verrouillée. Connectez-vous pour continuer.'],
    [new PageError('Cannot read properties of undefined'), UNREACHABLE_SERVICE],
    [new TypeError('Failed to fetch'), UNREACHABLE_SERVICE],
    [Object.create({ message: 'Message hérité.' }), 'Message hérité.'],
    [new InvokeError('Command nope not found', null), UNREACHABLE_SERVICE],
    ['Command login not allowed by ACL', UNREACHABLE_SERVICE],
    [null, UNREACHABLE_SERVICE],
    [undefined, UNREACHABLE_SERVICE],
    [{ code: 'Storage' }, UNREACHABLE_SERVICE],
    [{ message: 42 }, UNREACHABLE_SERVICE],
  ])('turns %o into its text', (refusal, text) => {
    expect(errorText(refusal)).toBe(text);
  });
});
