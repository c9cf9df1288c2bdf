// Small plans for the geo tests.

import type { GeoKind } from './catalogue';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from './model';

export const object = (kind: GeoKind, id: string, members: Partial<GeoObject> = {}): GeoObject => newGeoObject(kind, members.label ?? id, { id, ...members });

export const planOf = (objects: GeoObject[], members: Partial<GeoPlan> = {}): GeoPlan => ({ ...newGeoPlan('7a1d4c1e-0000-4000-8000-000000000001', 'Anne Martin'), objects, ...members });

export const byId = (plan: GeoPlan, id: string) => plan.objects.find((candidate) => candidate.id === id)!;
