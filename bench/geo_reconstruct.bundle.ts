// The page's reconstruction and its floor, for the benchmark to bundle into one script as the program ships its code.
export { readTracksAndBoundaries } from '../web/src/geo/reconstruction';
export { forcedReading, objectsAlone } from './geo_reconstruct.floor';
