// The memo "Lampes de signalisation": the lamp tables with their search and
// table of contents.

import { useState } from 'react';
import { filterLampTables, lampTableLabel } from './lampSearch';
import { MemoSearch } from './MemoSearch';
import { useScreenHeading } from '../components/screenFocus';

export function LampMemo() {
  const screenHeading = useScreenHeading();
  const [query, setQuery] = useState('');
  const tables = filterLampTables(query);
  return (
    <section className="memo">
      <header className="memo-head">
        <span className="eyebrow">Mémo technique • Disponible hors ligne</span>
        <h1 {...screenHeading}>Lampes de signalisation</h1>
        <p>Tensions aux bornes des lampes, tolérances de réglage, intensités contrôlées et périodicités de remplacement.</p>
      </header>
      <MemoSearch label="Rechercher dans les lampes" placeholder="Rechercher une lampe, une tension, une alimentation… (ex. 7,2 V, KVB, DATZD)" value={query} onChange={setQuery} />
      {tables.length === 0 ? (
        <p className="memo-empty" role="status">
          Rien ne correspond à « {query.trim()} ».
        </p>
      ) : (
        <>
          <nav className="memo-toc" aria-label="Sommaire des tableaux">
            {tables.map((table) => (
              <a
                key={table.id}
                href={`#lampes-${table.id}`}
                data-tone={table.tone}
                onClick={(event) => {
                  event.preventDefault();
                  document.getElementById(`lampes-${table.id}`)?.scrollIntoView({ block: 'start' });
                }}
              >
                {lampTableLabel(table)}
              </a>
            ))}
          </nav>
          {tables.map((table) => (
            <section key={table.id} id={`lampes-${table.id}`} className="memo-lamp-table" data-tone={table.tone} aria-labelledby={`lampes-${table.id}-title`}>
              <h2 id={`lampes-${table.id}-title`}>{table.title}</h2>
              {table.intro ? <p className="memo-intro">{table.intro}</p> : null}
              <div className="memo-table-scroll">
                <table className="table memo-table">
                  <thead>
                    <tr>
                      {table.columns.map((column) => (
                        <th key={column} scope="col">
                          {column}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {table.rows.map((row, index) => (
                      <tr key={index}>
                        {row.map((cell, column) =>
                          column === 0 ? (
                            <th key={column} scope="row">
                              {cell || '—'}
                            </th>
                          ) : (
                            <td key={column}>{cell || '—'}</td>
                          ),
                        )}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
              {table.notes?.map((note) => (
                <p key={note} className="memo-note">
                  {note}
                </p>
              ))}
            </section>
          ))}
        </>
      )}
    </section>
  );
}
