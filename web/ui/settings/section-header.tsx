// A settings section's title (with its icon, when it has one) and description.
import type { ReactNode } from "react";
import { CardDescription, CardHeader, CardTitle } from "../foundation/card.tsx";
import { cn } from "../foundation/cn.ts";

export type SectionHeaderProps = {
  readonly title: string;
  readonly description: string;
  readonly icon?: ReactNode;
  readonly titleClassName?: string;
};

export function SectionHeader({ title, description, icon, titleClassName }: SectionHeaderProps) {
  return (
    <CardHeader>
      <CardTitle className={cn("flex items-center gap-2 [&_svg]:size-5", titleClassName)}>
        {icon}
        {title}
      </CardTitle>
      <CardDescription>{description}</CardDescription>
    </CardHeader>
  );
}
