// The appliance tables of a UM 71 CB sheet (the track circuit's and the
// CV-SJB's): type, maker, serial number and commissioning date of each
// appliance, those absent from the set-up struck out; and the types and makers
// remembered on this workstation from the sheets saved before, after the NS1
// catalogue's codes, offered as suggestions.

import { useEffect, useState } from 'react';
import { DatePicker } from '../components/DatePicker';
import { absentEquipment, CV_SJB_EQUIPMENT, UM71CB_EQUIPMENT } from '../sheets/um71cbSettings';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { str } from './mt476';
import { applianceTypes, catalogueCells, catalogueTypes } from './um71cbSuggestions';

export const CDV_APPLIANCES_GROUP = 'Éléments constitutifs du CdV';
export const SJB_APPLIANCES_GROUP = 'Éléments constitutifs du CV-SJB';

const REMEMBERED_KEY = 'fm-um71-appareils';
const REMEMBERED_LENGTH = 30;
const KNOWN_MAKERS = ['ANSA', 'Ansaldo STS', 'CSEE', 'Alstom', 'Jeumont-Schneider', 'Siemens', 'Hitachi Rail', 'Thales'];

/** What the workstation remembers: per appliance the types typed, and the makers. */
export type RememberedAppliances = { types: Record<string, string[]>; constructeurs: string[] };

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);

/** The remembered lists; unreadable or missing storage reads as both empty. */
export function readRemembered(): RememberedAppliances {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(REMEMBERED_KEY) ?? 'null');
    if (typeof stored !== 'object' || stored === null) return { types: {}, constructeurs: [] };
    const { types, constructeurs } = stored as Record<string, unknown>;
    const byAppliance = typeof types === 'object' && types !== null && !Array.isArray(types) ? Object.entries(types) : [];
    return { types: Object.fromEntries(byAppliance.map(([key, list]) => [key, texts(list)])), constructeurs: texts(constructeurs) };
  } catch {
    return { types: {}, constructeurs: [] };
  }
}

const front = (list: readonly string[], typed: unknown): string[] => {
  const text = str(typed).trim();
  if (!text || list.includes(text)) return list.slice(0, REMEMBERED_LENGTH);
  return [text, ...list].slice(0, REMEMBERED_LENGTH);
};

/** The lists after a sheet is saved: each appliance's type and maker put in front when new, 30 entries at most. */
export function rememberedAfter(remembered: RememberedAppliances, sheet: MaintenanceSheet): RememberedAppliances {
  const fields = sheet.identification ?? {};
  const types = { ...remembered.types };
  let constructeurs = remembered.constructeurs;
  for (const { key } of [...UM71CB_EQUIPMENT, ...CV_SJB_EQUIPMENT]) {
    types[key] = front(types[key] ?? [], fields[`${key}Type`]);
    if (types[key].length === 0) delete types[key];
    constructeurs = front(constructeurs, fields[`${key}Const`]);
  }
  return { types, constructeurs };
}

/** Remembers the appliances of a saved sheet; a failure to write is ignored. */
export function rememberAppliances(sheet: MaintenanceSheet) {
  try {
    localStorage.setItem(REMEMBERED_KEY, JSON.stringify(rememberedAfter(readRemembered(), sheet)));
  } catch {
    // the suggestions are a convenience: nothing is lost without them
  }
}

type Props = {
  group: string;
  sheet: MaintenanceSheet;
  disabled: boolean;
  onChange: (key: string, value: string) => void;
  onFocus: (key: string) => void;
};

const ABSENT_TITLE = 'Appareil absent de ce montage : case barrée sur la fiche';

export function ApplianceTable({ group, sheet, disabled, onChange, onFocus }: Props) {
  const cdv = group === CDV_APPLIANCES_GROUP;
  const appliances = cdv ? UM71CB_EQUIPMENT : CV_SJB_EQUIPMENT;
  const fields = sheet.identification ?? {};
  const absent = absentEquipment(fields);
  const remembered = readRemembered();
  const [catalogue, setCatalogue] = useState<string[][]>([]);
  useEffect(() => {
    let live = true;
    void catalogueCells().then((cells) => {
      if (live && cells.length) setCatalogue(cells);
    });
    return () => {
      live = false;
    };
  }, []);
  const makers = `mt-makers-${cdv ? 'cdv' : 'sjb'}`;
  const text = (key: string, label: string, max: number, list?: string) => (
    <input
      aria-label={label}
      value={str(fields[key])}
      maxLength={max}
      list={list}
      disabled={disabled}
      onFocus={() => onFocus(key)}
      onChange={(event) => onChange(key, event.target.value)}
    />
  );
  return (
    <div className="table-scroll mt-appliances-scroll">
      <table className="table mt-appliances">
        <thead>
          <tr>
            <th rowSpan={2}>Appareil</th>
            <th>Type</th>
            <th>Constructeur</th>
          </tr>
          <tr>
            <th>N° de série</th>
            <th>Mise en service</th>
          </tr>
        </thead>
        <tbody>
          {appliances.map(({ key, label }, index) => {
            const side = cdv && index === 0 ? 'Côté émission' : cdv && index === 5 ? 'Côté réception' : null;
            const types = applianceTypes(catalogueTypes(catalogue, key, str(fields.frequence)), remembered.types[key] ?? []);
            // Two lines per appliance: type and maker, then serial number and date.
            const rows = absent.has(key)
              ? [
                  <tr key={key} className="is-absent">
                    <th>{label}</th>
                    <td colSpan={2} className="muted" title={ABSENT_TITLE}>
                      Sans objet pour ce montage
                    </td>
                  </tr>,
                ]
              : [
                  <tr key={key}>
                    <th rowSpan={2}>{label}</th>
                    <td>
                      {text(`${key}Type`, `${label} : type`, 120, types.length ? `mt-types-${key}` : undefined)}
                      {types.length ? (
                        <datalist id={`mt-types-${key}`}>
                          {types.map((type) => (
                            <option key={type} value={type} />
                          ))}
                        </datalist>
                      ) : null}
                    </td>
                    <td>{text(`${key}Const`, `${label} : constructeur`, 80, makers)}</td>
                  </tr>,
                  <tr key={`${key}-2`} className="mt-appliance-second">
                    <td>{text(`${key}Serie`, `${label} : n° de série`, 80)}</td>
                    <td>
                      <DatePicker aria-label={`${label} : mise en service`} value={str(fields[`${key}Mes`])} disabled={disabled} onChange={(event) => onChange(`${key}Mes`, event.target.value)} />
                    </td>
                  </tr>,
                ];
            return side
              ? [
                  <tr key={side} className="mt-appliance-side">
                    <th colSpan={3}>{side}</th>
                  </tr>,
                  ...rows,
                ]
              : rows;
          })}
        </tbody>
      </table>
      <datalist id={makers}>
        {[...remembered.constructeurs, ...KNOWN_MAKERS.filter((maker) => !remembered.constructeurs.includes(maker))].map((maker) => (
          <option key={maker} value={maker} />
        ))}
      </datalist>
    </div>
  );
}
