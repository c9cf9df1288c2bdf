// The organisation preselected after a central sign-in.

export type Organization = { id: string; name: string };
export type CentralSignInView = {
  principal?: { organizations?: Organization[] } | null;
  organization?: string | null;
};

/** The only organisation, else the current one when the principal belongs to it, else the empty text. */
export function defaultOrganization(view: CentralSignInView): string {
  const organizations = view.principal?.organizations ?? [];
  if (organizations.length === 1) return organizations[0].id;
  const current = view.organization;
  return current && organizations.some((organization) => organization.id === current) ? current : '';
}
