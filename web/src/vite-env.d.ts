/// <reference types="vite/client" />

declare module 'virtual:countries' {
  /** ISO 3166-1 alpha-2 codes with their French names, in French order. */
  const countries: readonly { code: string; name: string }[];
  export default countries;
}
