/// <reference types="vite/client" />

/** The IGN Géoplateforme tile service's origin, a build setting. */
declare const __TILE_SERVICE_ORIGIN__: string;
/** The Google Maps web origin of directions links, a build setting. */
declare const __MAPS_WEB_ORIGIN__: string;
/** The documentary service's administration site, a build setting shared with the native side. */
declare const __DOCUMENTARY_ADMIN_ORIGIN__: string;

declare module 'virtual:countries' {
  /** ISO 3166-1 alpha-2 codes with their French names, in French order. */
  const countries: readonly { code: string; name: string }[];
  export default countries;
}

declare module 'virtual:helvetica-widths' {
  /** Widths of codes 32 to 126 in thousandths of the size, Helvetica and Helvetica-Bold. */
  const widths: { regular: readonly number[]; bold: readonly number[] };
  export default widths;
}
