// Client of the ITE track-circuit calculation.

import { invoke } from './transport';

export interface IteIssue {
  field: string;
  message: string;
}

/** A graded measurement of the calculation: the reading and its limits. */
export interface IteMeasurement {
  min: number;
  max: number;
  status: 'CONFORME' | 'NON CONFORME';
  value: number;
}

/** The settled zone: its status, its problems and the computed values by name. */
export interface IteCalculation {
  ruleVersion: string;
  workbookHash: string;
  status: string;
  issues: IteIssue[];
  table?: string;
  source?: string;
  values: Record<string, unknown> & { measurements?: Record<string, IteMeasurement> };
}

export const iteCalculationClient = {
  /** The calculation of one zone from its inputs; nothing is saved. */
  calculate: (inputs: Record<string, string>) => invoke<IteCalculation>('calculate_ite', { inputs }),
};
