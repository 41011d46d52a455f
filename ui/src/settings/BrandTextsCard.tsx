// One's own texts for the brand at the top left and for each tab.
import { Palette, RotateCcw } from "lucide-react";
import { useState } from "react";
import {
  type BrandConfig,
  DEFAULT_TAB_TEXTS,
  defaultBrandConfig,
  isDefaultBrandConfig,
  type TabId,
  TAB_IDS,
  type TabTexts,
} from "../appearance/brand";
import { Card } from "./SettingsParts";

export function BrandTextsCard({
  brand,
  onBrandChange,
}: {
  brand: BrandConfig;
  onBrandChange: (brand: BrandConfig) => void;
}) {
  const [brandTab, setBrandTab] = useState<TabId>("transfers");
  const editBrand = (patch: Partial<BrandConfig>) => onBrandChange({ ...brand, ...patch });
  const editTab = (key: keyof TabTexts, value: string) => {
    const tabs = { ...(brand.tabs ?? defaultBrandConfig().tabs) };
    const entry = tabs[brandTab] ?? { ...DEFAULT_TAB_TEXTS[brandTab] };
    tabs[brandTab] = { ...entry, [key]: value };
    onBrandChange({ ...brand, tabs });
  };
  const tabEntry = brand.tabs?.[brandTab] ?? DEFAULT_TAB_TEXTS[brandTab];
  return (
    <Card title="Tùy chỉnh tên ứng dụng & các tab" icon={<Palette size={17} />}>
      <div className="field-head">
        <span />
        <button
          type="button"
          className="btn btn-ghost btn-xs"
          disabled={isDefaultBrandConfig(brand)}
          onClick={() => onBrandChange(defaultBrandConfig())}
        >
          <RotateCcw size={13} />
          Mặc định
        </button>
      </div>
      <div className="settings-two-col equal">
        <input
          type="text"
          maxLength={32}
          placeholder={defaultBrandConfig().title}
          aria-label="Tên chính ở góc trái"
          value={brand.title}
          onChange={(e) => editBrand({ title: e.target.value })}
        />
        <input
          type="text"
          maxLength={48}
          placeholder="Dòng phụ góc trái (để trống để ẩn)"
          aria-label="Dòng phụ ở góc trái"
          value={brand.subtitle}
          onChange={(e) => editBrand({ subtitle: e.target.value })}
        />
      </div>
      <div className="segmented wrap" role="group" aria-label="Chọn tab chức năng để đổi tên">
        {TAB_IDS.map((t) => (
          <button
            key={t}
            type="button"
            className={brandTab === t ? "segment is-active" : "segment"}
            aria-pressed={brandTab === t}
            onClick={() => setBrandTab(t)}
          >
            {brand.tabs?.[t]?.nav?.trim() || DEFAULT_TAB_TEXTS[t].nav}
          </button>
        ))}
      </div>
      <div className="settings-two-col brand-tab-row">
        <input
          type="text"
          maxLength={24}
          placeholder={DEFAULT_TAB_TEXTS[brandTab].nav}
          aria-label="Tên tab trên thanh bên"
          value={tabEntry.nav}
          onChange={(e) => editTab("nav", e.target.value)}
        />
        <input
          type="text"
          maxLength={48}
          placeholder={DEFAULT_TAB_TEXTS[brandTab].title}
          aria-label="Tiêu đề lớn trên đầu trang"
          value={tabEntry.title}
          onChange={(e) => editTab("title", e.target.value)}
        />
      </div>
      <input
        type="text"
        maxLength={100}
        placeholder="Mô tả ngắn dưới tiêu đề (để trống để ẩn)"
        aria-label="Mô tả ngắn dưới tiêu đề"
        value={tabEntry.subtitle}
        onChange={(e) => editTab("subtitle", e.target.value)}
      />
    </Card>
  );
}
