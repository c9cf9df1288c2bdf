// The guides of the help centre and its small field glossary. Every example
// is fictitious: the help page calls nothing and writes nothing.

export type GuideStep = { title: string; text: string; target: string; screen: string };

export type Guide = {
  id: string;
  title: string;
  subtitle: string;
  duration: string;
  steps: GuideStep[];
  tip: string;
};

export const GUIDES: readonly Guide[] = [
  {
    id: 'fa',
    title: 'Fiches d’anomalie',
    subtitle: 'De la réserve à la clôture',
    duration: '4 étapes',
    steps: [
      {
        title: 'Crée une FA depuis une réserve',
        screen: 'Réserves et écarts · Réserve R3',
        target: 'Créer une FA',
        text: 'En tant que responsable VT, ouvre le cahier puis « Réserves et écarts ». Sur la réserve, clique « Créer une FA » : la numérotation est automatique, et le poste, l’installation, l’objet, les photos et le caractère bloquant sont repris de la réserve. Vérifie et complète la fiche avant de l’envoyer.',
      },
      {
        title: 'Envoie à la MOE',
        screen: 'FA n°48 · Envoi à la MOE',
        target: 'Envoyer à la MOE',
        text: 'Renseigne d’abord « Destinataires MOE » et la lettre de commande dans l’annuaire FA du chantier. « Envoyer à la MOE » ouvre un brouillon dans ta messagerie avec le PDF et ses photos en pièces jointes : vérifie-le et envoie-le depuis la messagerie. De retour dans l’application, confirme « Le mail est parti » seulement après l’envoi réel : la FA passe « Envoyée » et son contenu est figé.',
      },
      {
        title: 'Saisis le retour de la MOE',
        screen: 'FA n°48 · Retour MOE',
        target: 'Enregistrer le retour MOE',
        text: 'À réception de la réponse, renseigne le nom, la fonction et la date dans « A/R MOE », puis la décision et, si besoin, les informations d’accord d’étude, et clique « Enregistrer le retour MOE ». Avec le nom et la date de l’accusé renseignés, la FA passe « A/R MOE ». La réponse se saisit dans l’application : elle n’est jamais lue dans les mails.',
      },
      {
        title: 'Clôture après vérification',
        screen: 'FA n°48 · Clôture',
        target: 'Clôturer définitivement',
        text: 'Quand les actions demandées sont faites et vérifiées, renseigne l’observation et la date de clôture, clique « Clôturer », puis « Clôturer définitivement » après avoir lu l’avertissement : la FA ne pourra plus être rouverte ni modifiée. Si elle vient d’une réserve encore ouverte, retourne dans le cahier pour lever et signer cette réserve : clôturer la FA ne la lève pas.',
      },
    ],
    tip: 'Le responsable VT gère les FA ; l’agent les consulte en lecture seule. Un brouillon ouvert n’est pas un mail envoyé. Les exemples de cette aide ne créent aucune FA et n’envoient aucun message.',
  },
];

export const FIELD_GLOSSARY: readonly { term: string; text: string }[] = [
  { term: 'FA — Fiche d’anomalie', text: 'Fiche qui décrit une anomalie, suit son envoi à la MOE, sa réponse et sa clôture.' },
  { term: 'MOE — Maîtrise d’œuvre', text: 'Destinataire de la FA chargé de répondre et de communiquer sa décision.' },
  { term: 'A/R MOE', text: 'Accusé de réception de la maîtrise d’œuvre, renseigné par le responsable dans la FA.' },
];

/** The guides whose title, subtitle and step texts hold the search text, compared in French lower case. */
export function matchingGuides(search: string): Guide[] {
  const wanted = search.toLocaleLowerCase('fr');
  return GUIDES.filter((guide) =>
    [guide.title, guide.subtitle, ...guide.steps.map((step) => step.text)].join(' ').toLocaleLowerCase('fr').includes(wanted),
  );
}
