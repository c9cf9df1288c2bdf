import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ProgressiveText } from './ProgressiveText';

const TEXT = 'Réponse tirée du mémo.';

function askReducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduce && query.includes('reduce'), addEventListener() {}, removeEventListener() {} }));
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('data-reduced-motion');
});

describe('the progressive text reveal', () => {
  it('grows by 4 characters every 16 ms to the whole text, the label whole from the start', () => {
    askReducedMotion(false);
    vi.useFakeTimers();
    render(<ProgressiveText text={TEXT} animate />);
    const paragraph = screen.getByLabelText(TEXT);
    const visible = () => paragraph.textContent;
    expect(visible()).toBe('');
    act(() => vi.advanceTimersByTime(16));
    expect(visible()).toBe('Répo');
    act(() => vi.advanceTimersByTime(32));
    expect(visible()).toBe('Réponse tiré');
    act(() => vi.advanceTimersByTime(16 * 10));
    expect(visible()).toBe(TEXT);
  });

  it.each([
    ['without animation', false, () => askReducedMotion(false)],
    ['when the system asks for reduced motion', true, () => askReducedMotion(true)],
    ['when the workstation’s setting asks for it', true, () => {
      askReducedMotion(false);
      document.documentElement.setAttribute('data-reduced-motion', 'true');
    }],
  ])('shows the whole text at once %s', (_, animate, arrange) => {
    arrange();
    render(<ProgressiveText text={TEXT} animate={animate} />);
    expect(screen.getByLabelText(TEXT).textContent).toBe(TEXT);
  });
});
