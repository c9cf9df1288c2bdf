// The search in the content of the indexed official PDFs: the pages that match
// the search text, each with its extract, opening the reader at that page.

import { useEffect, useState } from 'react';
import { authClient } from '../../api/authClient';
import { errorText } from '../../api/errorText';
import { buildExtract } from './extract';
import type { ReaderDocument } from './PdfReader';
import type { SearchBlock } from './searchIndex';
import './contentSearch.css';

export const SEARCH_DELAY_MS = 250;

export type LibraryReference = ReaderDocument & { published?: boolean };

type Coverage = { fileId: string; pages: number[]; totalPages: number };
type ContentHit = { fileId: string; page: number; text: string | null; block: SearchBlock | null; coverage: Coverage };
export type ContentAnswer = { results: ContentHit[]; coverage: Coverage[] };

type Answer = { query: string; error?: string; result?: ContentAnswer; references?: Map<string, LibraryReference> };

export const WITHDRAWN_HIT = 'Document retiré du corpus courant. Consultez son historique.';

type Props = { query: string; onOpen: (reference: LibraryReference, page: number, query: string) => void };

export function coverageLine(coverage: Coverage[]): string {
  const indexed = coverage.reduce((sum, entry) => sum + entry.pages.length, 0);
  const total = coverage.reduce((sum, entry) => sum + entry.totalPages, 0);
  return `${coverage.length} fichier(s) indexé(s) · ${indexed} / ${total} pages couvertes. Les pages non indexées ne sont pas recherchées.`;
}

export function ContentSearchPanel({ query, onOpen }: Props) {
  const [answer, setAnswer] = useState<Answer>();
  const [opening, setOpening] = useState<{ query: string; error: string }>();

  useEffect(() => {
    if (query.trim() === '') return;
    let cancelled = false;
    const timer = window.setTimeout(() => {
      void (async () => {
        try {
          const result = await authClient.referenceSearchText<ContentAnswer>(query);
          const ids = [...new Set(result.results.map((hit) => hit.fileId))];
          const found = await Promise.all(ids.map((id) => authClient.reference<LibraryReference>(id).catch(() => undefined)));
          const references = new Map<string, LibraryReference>();
          found.forEach((reference, index) => reference && references.set(ids[index], reference));
          if (!cancelled) setAnswer({ query, result, references });
        } catch (failure) {
          if (!cancelled) setAnswer({ query, error: errorText(failure) });
        }
      })();
    }, SEARCH_DELAY_MS);
    return () => {
      cancelled = true;
      window.clearTimeout(timer);
    };
  }, [query]);

  const open = async (hit: ContentHit) => {
    setOpening(undefined);
    try {
      const reference = await authClient.reference<LibraryReference>(hit.fileId);
      if (reference.status === 'withdrawn') setOpening({ query, error: WITHDRAWN_HIT });
      else onOpen(reference, hit.page, query);
    } catch (failure) {
      setOpening({ query, error: errorText(failure) });
    }
  };

  if (query.trim() === '') {
    return (
      <p className="muted" role="status">
        Saisissez un terme pour rechercher dans les pages PDF indexées.
      </p>
    );
  }
  const current = answer?.query === query ? answer : undefined;
  return (
    <div className="content-search">
      {opening?.query === query ? (
        <p className="notice is-error" role="alert">
          {opening.error}
        </p>
      ) : null}
      {!current ? (
        <p className="muted" role="status">
          Recherche dans le contenu des PDF…
        </p>
      ) : current.error !== undefined ? (
        <p className="notice is-error" role="alert">
          {current.error}
        </p>
      ) : current.result ? (
        <>
          <p className="muted">{coverageLine(current.result.coverage)}</p>
          {current.result.results.length === 0 ? (
            <p className="muted" role="status">
              Aucun résultat dans les pages indexées disponibles.
            </p>
          ) : (
            <ul className="content-search-hits">
              {current.result.results.map((hit, index) => {
                const reference = current.references?.get(hit.fileId);
                return (
                  <li key={`${hit.fileId}:${hit.page}:${index}`}>
                    <button type="button" className="content-search-hit" onClick={() => void open(hit)}>
                      <strong>{reference ? `${reference.number} · ${reference.title}` : 'Référence indisponible — actualisez le catalogue'}</strong>
                      <span className="muted">
                        {reference ? `Édition ${reference.version} · ` : ''}
                        {`Page ${hit.page} · `}
                        {hit.block?.method === 'ocr' ? 'OCR' : 'texte natif'}
                      </span>
                      <span className="content-search-extract">
                        {hit.text
                          ? buildExtract(hit.text, query).map((piece, at) => (piece.marked ? <mark key={at}>{piece.text}</mark> : <span key={at}>{piece.text}</span>))
                          : 'Extrait indisponible.'}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </>
      ) : null}
    </div>
  );
}
