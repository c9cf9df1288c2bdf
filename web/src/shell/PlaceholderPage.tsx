// The page of an area whose screens come in a later step ("Sauvegardes").

import { Button } from '../components/Button';
import { FileIcon } from '../components/icons';
import { PageTitle } from '../components/PageTitle';

export function PlaceholderPage({ title, onHome }: { title: string; onHome: () => void }) {
  return (
    <div className="page placeholder-page">
      <PageTitle title={title} subtitle="Cet espace fait partie des prochaines étapes de développement." />
      <section className="card empty-state">
        <FileIcon size={28} />
        <h2>Fonctionnalité en préparation</h2>
        <p>Le socle est installé. La gestion de ces données sera ajoutée dans une étape dédiée et testée.</p>
        <Button type="button" variant="outline" onClick={onHome}>
          Retour au tableau de bord
        </Button>
      </section>
    </div>
  );
}
