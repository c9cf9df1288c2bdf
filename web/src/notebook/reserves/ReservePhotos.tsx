// The photos of one reserve: tiles loaded from this workstation, the viewer,
// adding up to three photos prepared as JPEG, and removal after confirmation.
// The block stores nothing itself: the owner edits the reserve's references.

import { useEffect, useRef, useState } from 'react';
import { cahierVtClient } from '../../api/cahierVt';
import { PaletteIcon, EyeIcon, PlusIcon, TrashIcon } from '../../components/icons';
import { CahierConfirmDialog, CahierError } from '../widgets';
import { PhotoAnnotator } from './PhotoAnnotator';
import { ACCEPTED_PHOTOS, annotatedName, compressPhoto, MAX_PHOTOS, photoName, shownError } from './photoPreparation';
import { PhotoViewer } from './PhotoViewer';

export type PhotoReference = { id: string; name: string };

type Props = {
  cahierId: string;
  reserveId: string;
  photos: PhotoReference[];
  editable: boolean;
  onBeforeAdd: () => Promise<void>;
  onAdded: (reference: PhotoReference) => void;
  onAnnotated: (replaced: string, reference: PhotoReference) => void;
  onRemove: (id: string) => void;
};

/** The photo's data URL: undefined while loading, null when this workstation does not hold it. */
export function usePhoto(id: string): string | null | undefined {
  const [source, setSource] = useState<{ id: string; url: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    cahierVtClient.photo(id).then(
      (url) => live && setSource({ id, url }),
      () => live && setSource({ id, url: null }),
    );
    return () => {
      live = false;
    };
  }, [id]);
  return source?.id === id ? source.url : undefined;
}

type TileProps = { photo: PhotoReference; editable: boolean; onView: () => void; onAnnotate: (source: string) => void; onRemove: () => void };

function PhotoTile({ photo, editable, onView, onAnnotate, onRemove }: TileProps) {
  const source = usePhoto(photo.id);
  return (
    <li className="cvr-tile">
      {source ? (
        <button type="button" className="cvr-tile-image" aria-label={`Agrandir ${photo.name}`} title="Voir la photo en grand" onClick={onView}>
          <img src={source} alt="" />
        </button>
      ) : (
        <span className="cvr-tile-missing">{source === undefined ? '…' : 'Photo non synchronisée'}</span>
      )}
      <span className="cvr-tile-name" title={photo.name}>
        {photo.name}
      </span>
      <span className="cvr-tile-tools">
        {source ? (
          <button type="button" className="icon-button" aria-label={`Voir ${photo.name}`} title="Voir la photo en grand" onClick={onView}>
            <EyeIcon size={16} />
          </button>
        ) : null}
        {editable && source ? (
          <button type="button" className="icon-button" aria-label={`Annoter ${photo.name}`} title="Annoter la photo (flèches, cadres, texte…)" onClick={() => onAnnotate(source)}>
            <PaletteIcon size={16} />
          </button>
        ) : null}
        {editable ? (
          <button type="button" className="icon-button" aria-label={`Supprimer ${photo.name}`} title="Supprimer la photo" onClick={onRemove}>
            <TrashIcon size={16} />
          </button>
        ) : null}
      </span>
    </li>
  );
}

type Annotated = { photo: PhotoReference; source: string };

export function ReservePhotos({ cahierId, reserveId, photos, editable, onBeforeAdd, onAdded, onAnnotated, onRemove }: Props) {
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');
  const [removing, setRemoving] = useState<PhotoReference | null>(null);
  const [viewed, setViewed] = useState<number | null>(null);
  const [annotated, setAnnotated] = useState<Annotated | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  if (photos.length === 0 && !editable) return null;

  const add = async (files: File[]) => {
    if (files.length === 0) return;
    setProgress('Préparation…');
    setError('');
    try {
      await onBeforeAdd();
      for (const file of files.slice(0, MAX_PHOTOS - photos.length)) {
        setProgress(`Compression de « ${file.name} »…`);
        const bytes = await compressPhoto(file);
        onAdded(await cahierVtClient.photoAdd(cahierId, reserveId, photoName(file.name), 'image/jpeg', bytes));
      }
    } catch (failure) {
      setError(shownError(failure));
    } finally {
      setProgress('');
      if (picker.current) picker.current.value = '';
    }
  };

  // The annotated copy is a new photo; a failure stays in the annotator.
  const saveAnnotated = async (bytes: Uint8Array) => {
    if (!annotated) return;
    await onBeforeAdd();
    const reference = await cahierVtClient.photoAdd(cahierId, reserveId, annotatedName(annotated.photo.name), 'image/jpeg', bytes);
    onAnnotated(annotated.photo.id, reference);
    setAnnotated(null);
  };

  return (
    <div className="cvr-photo-block">
      <ul className="cvr-tiles">
        {photos.map((photo, index) => (
          <PhotoTile
            key={photo.id}
            photo={photo}
            editable={editable}
            onView={() => setViewed(index)}
            onAnnotate={(source) => setAnnotated({ photo, source })}
            onRemove={() => setRemoving(photo)}
          />
        ))}
        {editable && photos.length < MAX_PHOTOS ? (
          <li>
            <button type="button" className="cvr-add-photo" disabled={progress !== ''} onClick={() => picker.current?.click()}>
              {progress || (
                <>
                  <PlusIcon size={18} />
                  <span>Ajouter une photo</span>
                  <small>JPG, PNG, HEIC · compressée</small>
                </>
              )}
            </button>
            <input
              ref={picker}
              type="file"
              hidden
              multiple
              accept={ACCEPTED_PHOTOS}
              aria-label="Choisir des photos"
              onChange={(event) => void add([...(event.target.files ?? [])])}
            />
          </li>
        ) : null}
      </ul>
      <CahierError message={error} />
      {viewed !== null && photos.length > 0 ? (
        <PhotoViewer
          photos={photos}
          start={Math.min(viewed, photos.length - 1)}
          onClose={() => setViewed(null)}
          onAnnotate={
            editable
              ? (photo, source) => {
                  setViewed(null);
                  setAnnotated({ photo, source });
                }
              : undefined
          }
        />
      ) : null}
      {annotated ? <PhotoAnnotator src={annotated.source} name={annotated.photo.name} onCancel={() => setAnnotated(null)} onSave={saveAnnotated} /> : null}
      {removing ? (
        <CahierConfirmDialog
          title="Supprimer cette photo ?"
          confirmLabel="Supprimer définitivement"
          danger
          onClose={() => setRemoving(null)}
          onConfirm={() => {
            onRemove(removing.id);
            setRemoving(null);
          }}
        >
          <p>« {removing.name} » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.</p>
        </CahierConfirmDialog>
      ) : null}
    </div>
  );
}
