// The profile photo section at the top of "Paramètres": the avatar, the
// synchronisation status, and choosing, cropping and removing the photo. The
// avatar and its source are kept in web storage (shell/profilePhoto); the
// shell sends them to the account.

import { useRef, useState, type ChangeEvent } from 'react';
import type { User } from '../../api/authClient';
import { Button } from '../../components/Button';
import { AlertCircleIcon } from '../../components/icons';
import { Avatar } from './Avatar';
import {
  isJpegDataUrl,
  removePhoto,
  saveCroppedPhoto,
  storedPhotoSource,
  type CropSettings,
} from '../../platform/profilePhoto';
import {
  CROP_FAILED,
  cropSquare,
  DEFAULT_CROP,
  fileRefusal,
  PHOTO_ACCEPT,
  PHOTO_EMPTY,
  PHOTO_FAILED,
  PHOTO_UNDECODABLE,
  PHOTO_UNREADABLE,
  REMOVE_FAILED,
  SOURCE_LOST,
  SOURCE_UNREADABLE,
  validCrop,
} from './photoCrop';
import { PhotoCropDialog } from './PhotoCropDialog';
import { decodePicture, encodeAvatar, encodeSource, PhotoError, readFileAsDataUrl } from './photoImage';

type Props = {
  user: User;
  photo: string;
  syncStatus: string;
  /** With a central account the photo is also synchronised with it. */
  central: boolean;
  onChange: (photo: string) => void;
};

type Cropping = {
  image: HTMLImageElement;
  url: string;
  settings: CropSettings;
  notice: string;
  error: string;
  /** The kept source when the dialog reopened on it: validation keeps it as it is. */
  source?: string;
};

function takingFailure(failure: unknown): string {
  if (!(failure instanceof PhotoError)) return PHOTO_FAILED;
  if (failure.step === 'read') return PHOTO_UNREADABLE;
  if (failure.step === 'decode') return PHOTO_UNDECODABLE;
  if (failure.step === 'empty') return PHOTO_EMPTY;
  return PHOTO_FAILED;
}

export function ProfilePhotoCard({ user, photo, syncStatus, central, onChange }: Props) {
  const [reading, setReading] = useState(false);
  const [error, setError] = useState('');
  const [cropping, setCropping] = useState<Cropping | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const field = event.currentTarget;
    const file = field.files?.[0];
    if (!file) return;
    setError('');
    try {
      const refusal = fileRefusal(file);
      if (refusal) {
        setError(refusal);
        return;
      }
      setReading(true);
      const url = await readFileAsDataUrl(file);
      const image = await decodePicture(url);
      setCropping({ image, url, settings: DEFAULT_CROP, notice: '', error: '' });
    } catch (failure) {
      setError(takingFailure(failure));
    } finally {
      setReading(false);
      field.value = '';
    }
  };

  const recrop = async () => {
    setError('');
    const kept = storedPhotoSource(user.id);
    const onSource = kept !== null && kept.avatar === photo && isJpegDataUrl(kept.source);
    const url = onSource ? kept.source : photo;
    try {
      const image = await decodePicture(url);
      setCropping({
        image,
        url,
        settings: (onSource && validCrop(kept.settings)) || DEFAULT_CROP,
        notice: onSource ? '' : SOURCE_LOST,
        error: '',
        source: onSource ? kept.source : undefined,
      });
    } catch {
      setError(SOURCE_UNREADABLE);
    }
  };

  const confirm = (settings: CropSettings) => {
    if (!cropping) return;
    const { image } = cropping;
    let avatar: string;
    try {
      avatar = encodeAvatar(image, cropSquare(image.naturalWidth, image.naturalHeight, settings));
      saveCroppedPhoto(user.id, { source: cropping.source ?? encodeSource(image), settings, avatar });
    } catch {
      setCropping({ ...cropping, settings, error: CROP_FAILED });
      return;
    }
    setCropping(null);
    setError('');
    onChange(avatar);
  };

  const remove = () => {
    setError('');
    try {
      removePhoto(user.id);
    } catch {
      setError(REMOVE_FAILED);
      return;
    }
    onChange('');
  };

  const name = [user.firstName, user.lastName].filter(Boolean).join(' ');
  return (
    <section className="card settings-section settings-photo" aria-labelledby="photo-title">
      <div className="profile-photo">
        <span className="profile-photo-avatar">
          <Avatar user={user} photo={photo} />
        </span>
        <div className="profile-photo-text">
          <h2 id="photo-title">Votre photo de profil</h2>
          <strong className="profile-photo-name">{name}</strong>
          <p className="muted">{central ? 'Visible sur votre tableau de bord et automatiquement synchronisée avec votre compte pour l’administration.' : 'Visible sur votre tableau de bord, enregistrée sur cet ordinateur.'}</p>
          <p className="field-hint">JPG, PNG ou WebP · 8 Mo maximum. Recadrage et zoom avant validation, enregistré en 384 × 384 pixels.</p>
          {syncStatus ? (
            <p className="profile-photo-status" role="status">
              {syncStatus}
            </p>
          ) : null}
        </div>
        <div className="profile-photo-actions">
          {photo ? (
            <Button type="button" variant="outline" onClick={() => void recrop()}>
              Recadrer
            </Button>
          ) : null}
          <Button type="button" disabled={reading} onClick={() => input.current?.click()}>
            {reading ? 'Lecture…' : 'Choisir une photo'}
          </Button>
          {photo ? (
            <Button type="button" variant="ghost" onClick={remove}>
              Retirer
            </Button>
          ) : null}
          <input ref={input} type="file" accept={PHOTO_ACCEPT} hidden onChange={(event) => void choose(event)} />
        </div>
      </div>
      {error ? (
        <div className="notice is-error profile-photo-error" role="alert">
          <AlertCircleIcon size={18} />
          <div>
            <strong>Photo non enregistrée</strong>
            <p>{error}</p>
          </div>
        </div>
      ) : null}
      {cropping ? (
        <PhotoCropDialog
          picture={{ url: cropping.url, width: cropping.image.naturalWidth, height: cropping.image.naturalHeight }}
          initial={cropping.settings}
          notice={cropping.notice}
          error={cropping.error}
          onConfirm={confirm}
          onClose={() => setCropping(null)}
        />
      ) : null}
    </section>
  );
}
