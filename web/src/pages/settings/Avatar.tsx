// The user's avatar: the stored profile photo, or the initials of the first and
// last names.

import type { User } from '../../api/authClient';
import { storedPhoto } from '../../platform/profilePhoto';

export function Avatar({ user, photo = storedPhoto(user.id) }: { user: User; photo?: string }) {
  if (photo) return <img className="avatar" src={photo} alt="" />;
  const initials = `${user.firstName.charAt(0)}${user.lastName.charAt(0)}`.toUpperCase();
  return (
    <span className="avatar" aria-hidden="true">
      {initials}
    </span>
  );
}
