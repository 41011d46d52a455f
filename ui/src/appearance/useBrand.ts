// The brand texts the person chose (title, subtitle, the tabs' names): read
// once from storage and stored again on every change.
import { useEffect, useState } from "react";
import { type BrandConfig, loadBrandConfig, saveBrandConfig } from "./brand";

export function useBrand() {
  const [brand, setBrand] = useState<BrandConfig>(() => loadBrandConfig());
  useEffect(() => saveBrandConfig(brand), [brand]);
  return [brand, setBrand] as const;
}
