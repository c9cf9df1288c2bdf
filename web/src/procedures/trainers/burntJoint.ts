// The burnt-joint trainer's tests and steps, as the test procedure gives them.

export type Connection = 'none' | 'new' | 'kept';
export type RelayState = 'haut' | 'bas' | 'indif';
export type Verdict = 'none' | 'attendu' | 'admis';
export type RelayStep = { state: RelayState; verdict: Verdict; label: string };
export type JointStep = { title: string; action: string; rail1: Connection; rail2: Connection; shunt: Connection; zX: RelayStep; zY: RelayStep };
export type JointTestId = 'voie-libre' | 'voie-occupee' | 'simultane';
export type JointTest = { id: JointTestId; selector: string; title: string; reference: string; scope: string; steps: JointStep[] };

export const RELAY_STATE_LABELS: Record<RelayState, string> = { haut: 'Haut', bas: 'Bas', indif: 'Haut ou chute' };
export const VERDICT_LABELS: Record<Verdict, string | undefined> = { none: undefined, attendu: '✓ Attendu', admis: 'Admis' };

const relay = (state: RelayState, verdict: Verdict, label: string): RelayStep => ({ state, verdict, label });
const step = (title: string, action: string, [rail1, rail2, shunt]: [Connection, Connection, Connection], zX: RelayStep, zY: RelayStep): JointStep => ({ title, action, rail1, rail2, shunt, zX, zY });

const HIGH_OR_DROP = relay('indif', 'admis', 'Maintien haut ou chute');
const INITIAL = step('État initial', 'Les deux circuits de voie sont libres et alimentés : relais zX et zY hauts.', ['none', 'none', 'none'], relay('haut', 'none', 'zX haut'), relay('haut', 'none', 'zY haut'));

export const JOINT_TESTS: JointTest[] = [
  {
    id: 'voie-libre',
    selector: 'Voie libre',
    title: 'Essais successifs à voie libre',
    reference: 'MT32065 § 10.2.1.1.1',
    scope: 'Joints d’extrémité de zone assurant le RCT. Vérifie que le shunt reste détecté avec un joint défaillant.',
    steps: [
      INITIAL,
      step('Court-circuit du joint — file 1', 'Poser une connexion de court-circuit sur le joint de la file 1.', ['new', 'none', 'none'], HIGH_OR_DROP, HIGH_OR_DROP),
      step('Occupation de zX', 'Connexion maintenue, poser un shunt sur zX au droit du joint.', ['kept', 'none', 'new'], relay('bas', 'attendu', 'Chute ou maintien bas'), HIGH_OR_DROP),
      step('Libération des deux CdV', 'Retirer le shunt, puis la connexion de court-circuit.', ['none', 'none', 'none'], relay('haut', 'attendu', 'zX haut'), relay('haut', 'attendu', 'zY haut')),
      step('Court-circuit du joint — file 2', 'Poser une connexion de court-circuit sur le joint de la file 2.', ['none', 'new', 'none'], HIGH_OR_DROP, HIGH_OR_DROP),
      step('Occupation de zX', 'Connexion maintenue, poser le shunt sur zX au droit du joint.', ['none', 'kept', 'new'], relay('bas', 'attendu', 'Chute ou maintien bas'), HIGH_OR_DROP),
      step('Libération de zX', 'Retirer le shunt et la connexion. Refaire l’essai à l’autre extrémité du CdV.', ['none', 'none', 'none'], relay('haut', 'attendu', 'Libération de zX'), relay('haut', 'attendu', 'Libération de zY')),
    ],
  },
  {
    id: 'voie-occupee',
    selector: 'Voie occupée',
    title: 'Essais successifs à voie occupée',
    reference: 'MT32065 § 10.2.1.1.2',
    scope: 'Joints d’extrémité de zone assurant le RCT. Vérifie que la zone voisine ne réalimente pas zX occupée.',
    steps: [
      INITIAL,
      step('Occupation de zX', 'Poser un shunt sur zX au droit du joint.', ['none', 'none', 'new'], relay('bas', 'attendu', 'Chute de zX'), relay('haut', 'attendu', 'Maintien haut de zY')),
      step('Court-circuit du joint — file 1', 'Shunt maintenu, court-circuiter le joint de la file 1.', ['new', 'none', 'kept'], relay('bas', 'attendu', 'Maintien bas de zX'), HIGH_OR_DROP),
      step('Court-circuit du joint — file 2', 'Retirer le court-circuit de la file 1, puis court-circuiter le joint de la file 2.', ['none', 'new', 'kept'], relay('bas', 'attendu', 'Maintien bas de zX'), HIGH_OR_DROP),
      step('Libération de zX', 'Retirer le shunt et la connexion. En monorail, l’essai porte sur le seul joint présent.', ['none', 'none', 'none'], relay('haut', 'attendu', 'Libération de zX'), relay('haut', 'attendu', 'Libération de zY')),
    ],
  },
  {
    id: 'simultane',
    selector: 'Simultané',
    title: 'Essai simultané',
    reference: 'MT32065 § 10.2.1.2',
    scope: 'Joints de TV, d’antenne, d’inversion de polarités, ou à côté d’une CI dont le point milieu n’écoule pas le RCT.',
    steps: [
      INITIAL,
      step('Occupation de zX', 'Poser un shunt sur zX au droit des joints.', ['none', 'none', 'new'], relay('bas', 'attendu', 'Chute de zX'), relay('haut', 'attendu', 'Maintien haut de zY')),
      step('Court-circuit des 2 joints', 'Shunt maintenu, court-circuiter les deux joints en même temps.', ['new', 'new', 'kept'], relay('bas', 'attendu', 'Maintien bas de zX'), HIGH_OR_DROP),
      step('Libération de zX', 'Retirer le shunt et les deux connexions.', ['none', 'none', 'none'], relay('haut', 'attendu', 'Libération de zX'), relay('haut', 'admis', 'Maintien haut ou libération')),
      step('Court-circuit des 2 joints', 'Zone libre, court-circuiter à nouveau les deux joints.', ['new', 'new', 'none'], HIGH_OR_DROP, HIGH_OR_DROP),
      step('Occupation de zX', 'Connexions maintenues, poser le shunt sur zX.', ['kept', 'kept', 'new'], relay('bas', 'attendu', 'Maintien bas ou chute'), HIGH_OR_DROP),
      step('Libération de zX', 'Retirer le shunt et les connexions.', ['none', 'none', 'none'], relay('haut', 'attendu', 'Libération de zX'), relay('haut', 'admis', 'Maintien haut ou libération')),
    ],
  },
];

/** The track picture's label: the step title and both relays' state labels. */
export const trackLabel = (step: JointStep) => `${step.title} : relais zX ${RELAY_STATE_LABELS[step.zX.state]}, relais zY ${RELAY_STATE_LABELS[step.zY.state]}`;
