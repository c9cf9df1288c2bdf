// The sending of the relay symbols read from MT02438 to the phones: every row
// of the active NS1 catalogue whose code has one clear 8-digit symbol in the
// page's symbol index, and whose symbol the phones' snapshot does not hold
// yet, is sent one by one as an administrator's symbol change.

import { useEffect, useRef, useState } from 'react';
import { errorText } from '../api/errorText';
import { ns1Client } from '../api/ns1';
import { readHits, type Ns1Hit } from '../notebook/material/ns1Resolver';
import { symbolDesignationKey, type SymbolIndex } from './symbolIndex';
import { remoteId, saveManualSymbol, type SymbolsDocument } from './symbols';

export type SymbolToSend = { row: Ns1Hit; symbol: string };
export type SymbolPlan = { kept: number; toSend: SymbolToSend[] };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
/** The snapshot's symbols by version, then row (first entry of each). */
function snapshotSymbols(snapshot: SymbolsDocument): Map<string, Map<string, unknown>> {
  const versions = new Map<string, Map<string, unknown>>();
  const entries = Array.isArray(snapshot.entries) ? snapshot.entries : [];
  // Last to first, each entry set over any later one of its row: one map operation an entry, the first kept.
  let rows: Map<string, unknown> | undefined;
  let version: string | undefined;
  for (let at = entries.length - 1; at >= 0; at -= 1) {
    const entry: unknown = entries[at];
    if (!isObject(entry) || typeof entry.version !== 'string' || typeof entry.rowId !== 'string') continue;
    if (entry.version !== version) {
      version = entry.version;
      rows = versions.get(version);
      if (!rows) versions.set(version, (rows = new Map()));
    }
    rows!.set(entry.rowId, entry.symbol);
  }
  return versions;
}

/** Whether the symbol, without its dots and spaces, is exactly 8 digits. */
function eightDigits(symbol: string): boolean {
  let digits = 0;
  for (let at = 0; at < symbol.length; at += 1) {
    const char = symbol.charCodeAt(at);
    if (char >= 48 && char <= 57) digits += 1;
    else if (char !== 46 && !/\s/.test(symbol[at])) return false;
  }
  return digits === 8;
}

/** The rows whose code has a clear 8-digit symbol (`kept`), and those of them whose symbol the snapshot lacks. */
export function symbolsToSend(rows: readonly Ns1Hit[], index: SymbolIndex, snapshot: SymbolsDocument): SymbolPlan {
  // Each pass walks one table: the codes' keys, their symbols in the index,
  // then the snapshot; interleaved, each look-up waits on memory.
  const keys = rows.map((row) => symbolDesignationKey(row.cells[1] ?? ''));
  const symbols: (string | null)[] = new Array(rows.length);
  for (let at = 0; at < rows.length; at += 1) {
    const record = index.get(keys[at]);
    symbols[at] = record && !record.conflict && record.symbol !== null && eightDigits(record.symbol) ? record.symbol : null;
  }
  const sent = snapshotSymbols(snapshot);
  let kept = 0;
  const toSend: SymbolToSend[] = [];
  // Rows come version by version: the version's symbols are looked up once a run.
  let version: string | undefined;
  let sentOfVersion: Map<string, unknown> | undefined;
  for (let at = 0; at < rows.length; at += 1) {
    const symbol = symbols[at];
    if (symbol === null) continue;
    kept += 1;
    const row = rows[at];
    if (row.version !== version) {
      version = row.version;
      sentOfVersion = sent.get(remoteId(version));
    }
    if (sentOfVersion?.get(remoteId(row.id)) !== symbol) toSend.push({ row, symbol });
  }
  return { kept, toSend };
}

export const sendingText = (sent: number, total: number) => `Symboles envoyés aux téléphones : ${sent} sur ${total}…`;
export const sentText = (sent: number, kept: number) => (sent > 0 ? `${sent} symboles envoyés aux téléphones (${kept} matériels du catalogue au total).` : '');
export const interruptedText = (sent: number, error: string) => `Envoi des symboles aux téléphones interrompu (${sent} envoyés) : ${error}`;

export type SymbolSendingInputs = {
  enabled: boolean;
  /** The active catalogue version, null when none is. */
  version: string | null;
  index: SymbolIndex;
  snapshot: SymbolsDocument | null;
  onSnapshot: (snapshot: SymbolsDocument) => void;
};

/**
 * Sends the symbols the phones lack, once per active version and index size;
 * answers the status text to show. Closing the page stops before the next send.
 */
export function useSymbolSending({ enabled, version, index, snapshot, onSnapshot }: SymbolSendingInputs): string {
  const [status, setStatus] = useState('');
  const inFlight = useRef(false);
  const lastPair = useRef('');
  const shown = useRef(true);
  const latest = useRef({ snapshot, onSnapshot, index });
  latest.current = { snapshot, onSnapshot, index };
  const size = index.size;

  useEffect(() => {
    shown.current = true;
    return () => void (shown.current = false);
  }, []);

  useEffect(() => {
    const pair = JSON.stringify([version, size]);
    if (!enabled || version === null || size === 0 || inFlight.current || pair === lastPair.current || !latest.current.snapshot) return;
    inFlight.current = true;
    let sent = 0;
    void (async () => {
      try {
        const rows = readHits(await ns1Client.read('search', { query: '', field: '', family: '' }));
        let current = latest.current.snapshot!;
        const { kept, toSend } = symbolsToSend(rows, latest.current.index, current);
        for (const { row, symbol } of toSend) {
          if (!shown.current) return;
          setStatus(sendingText(sent, toSend.length));
          current = await saveManualSymbol(current, row, symbol);
          sent += 1;
        }
        if (!shown.current) return;
        lastPair.current = pair;
        setStatus(sentText(sent, kept));
        if (sent > 0) latest.current.onSnapshot(current);
      } catch (failure) {
        if (shown.current) setStatus(interruptedText(sent, errorText(failure)));
      } finally {
        inFlight.current = false;
      }
    })();
  }, [enabled, version, size]);

  return status;
}
