// The address of a base, searched with Google suggestions; choosing one also
// places the base, which the map preview below shows.

import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { mapClient } from '../api/maps';
import { errorText } from '../api/errorText';
import { MapPreview } from './MapPreview';
import { formatPosition, newSessionToken, parseLatLng, type Area } from './places';
import { WidgetIcon } from './widgetIcons';

export type Suggestion = { placeId: string; text: string; main: string; secondary: string };

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The suggestions of an autocomplete answer; entries without a place identifier are left out. */
export function readSuggestions(answer: unknown): Suggestion[] {
  const items = (answer as { items?: unknown } | null)?.items;
  if (!Array.isArray(items)) return [];
  return items
    .filter((item): item is Record<string, unknown> => typeof item === 'object' && item !== null && text((item as Record<string, unknown>).placeId) !== '')
    .map((item) => ({ placeId: text(item.placeId), text: text(item.text), main: text(item.main), secondary: text(item.secondary) }));
}

const SEARCH_PAUSE_MS = 280;
const BLUR_CLOSE_MS = 150;

type Props = {
  address: string;
  position: string;
  area?: Area;
  placeholder?: string;
  onChange: (address: string, position: string) => void;
};

export function AddressSearchField({ address, position, area, placeholder = 'Rechercher une adresse…', onChange }: Props) {
  const [typed, setTyped] = useState(address);
  const [suggestions, setSuggestions] = useState<Suggestion[]>([]);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [error, setError] = useState('');
  const token = useRef(newSessionToken());
  const timer = useRef<number | undefined>(undefined);
  const lastSent = useRef('');
  const listId = useId();
  const inputId = useId();

  useEffect(() => () => window.clearTimeout(timer.current), []);

  const close = () => {
    setSuggestions([]);
    setOpen(false);
  };

  const change = (value: string) => {
    setTyped(value);
    setError('');
    onChange(value, position);
    window.clearTimeout(timer.current);
    if (value.trim().length < 3) {
      close();
      return;
    }
    timer.current = window.setTimeout(() => {
      lastSent.current = value;
      mapClient.autocomplete(value, token.current, area?.code || null).then(
        (answer) => {
          if (lastSent.current !== value) return;
          const items = readSuggestions(answer);
          setSuggestions(items);
          setHighlight(0);
          setOpen(items.length > 0);
        },
        (failure: unknown) => {
          if (lastSent.current !== value) return;
          close();
          setError(errorText(failure));
        },
      );
    }, SEARCH_PAUSE_MS);
  };

  const choose = (suggestion: Suggestion) => {
    setOpen(false);
    setTyped(suggestion.text);
    const session = token.current;
    token.current = newSessionToken();
    mapClient.place(suggestion.placeId, session).then(
      (answer) => {
        const place = (answer ?? {}) as { address?: unknown; lat?: unknown; lng?: unknown };
        const shown = text(place.address) || suggestion.text;
        const placed = typeof place.lat === 'number' && typeof place.lng === 'number' && Number.isFinite(place.lat) && Number.isFinite(place.lng);
        setTyped(shown);
        onChange(shown, placed ? formatPosition(place.lat as number, place.lng as number) : position);
      },
      () => onChange(suggestion.text, position),
    );
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!open) return;
    if (event.key === 'ArrowDown') setHighlight((current) => Math.min(current + 1, suggestions.length - 1));
    else if (event.key === 'ArrowUp') setHighlight((current) => Math.max(current - 1, 0));
    else if (event.key === 'Enter' && suggestions[highlight]) choose(suggestions[highlight]);
    else if (event.key === 'Escape') setOpen(false);
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  const located = parseLatLng(position) !== undefined;
  return (
    <div className="maps-address">
      <div className="maps-address-box">
        <WidgetIcon name="search" size={16} />
        <input
          id={inputId}
          className="maps-input"
          role="combobox"
          aria-label="Adresse"
          aria-autocomplete="list"
          aria-expanded={open}
          aria-controls={listId}
          aria-activedescendant={open ? `${listId}-${String(highlight)}` : undefined}
          value={typed}
          placeholder={placeholder}
          autoComplete="off"
          onChange={(event) => change(event.target.value)}
          onKeyDown={keyDown}
          onBlur={() => window.setTimeout(() => setOpen(false), BLUR_CLOSE_MS)}
        />
        {located ? (
          <span className="maps-located" title={`Position : ${position}`}>
            <WidgetIcon name="locate-fixed" size={14} /> localisée
          </span>
        ) : null}
      </div>
      {open ? (
        <ul id={listId} className="maps-suggestions" role="listbox" aria-label="Suggestions d’adresses">
          {suggestions.map((suggestion, index) => (
            <li
              key={suggestion.placeId}
              id={`${listId}-${String(index)}`}
              role="option"
              aria-selected={index === highlight}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => choose(suggestion)}
            >
              <WidgetIcon name="map-pin" size={14} />
              <span>
                <strong>{suggestion.main || suggestion.text}</strong>
                {suggestion.secondary ? <small>{suggestion.secondary}</small> : null}
              </span>
            </li>
          ))}
          <li className="maps-attribution" role="presentation">
            Suggestions Google
          </li>
        </ul>
      ) : null}
      {error ? <small className="maps-error">{error}</small> : null}
      <MapPreview position={position} address={typed} area={area} hint={typed.trim() ? undefined : 'Recherchez l’adresse de la base'} />
    </div>
  );
}
