import type { ComponentProps, ReactNode } from "react";
import { Collapsible as CollapsiblePrimitive } from "radix-ui";
import { ChevronDownIcon } from "lucide-react";
import { cn } from "./cn.ts";

function Collapsible(props: ComponentProps<typeof CollapsiblePrimitive.Root>) {
  return <CollapsiblePrimitive.Root data-slot="collapsible" {...props} />;
}

function CollapsibleTrigger(props: ComponentProps<typeof CollapsiblePrimitive.CollapsibleTrigger>) {
  return <CollapsiblePrimitive.CollapsibleTrigger data-slot="collapsible-trigger" {...props} />;
}

function CollapsibleContent(props: ComponentProps<typeof CollapsiblePrimitive.CollapsibleContent>) {
  return <CollapsiblePrimitive.CollapsibleContent data-slot="collapsible-content" {...props} />;
}

export type CollapsibleSectionProps = {
  title: ReactNode;
  children?: ReactNode;
  defaultOpen?: boolean;
  className?: string;
};

/** A titled section that opens and closes under a full-width row. */
function CollapsibleSection({ title, children, defaultOpen = false, className }: CollapsibleSectionProps) {
  return (
    <Collapsible defaultOpen={defaultOpen} className={className}>
      <CollapsibleTrigger className="group flex w-full items-center justify-between rounded-md bg-muted/50 p-3 text-left hover:bg-muted">
        <span className="text-sm font-medium">{title}</span>
        <ChevronDownIcon className="size-5 transition-transform duration-200 group-data-[state=open]:rotate-180" />
      </CollapsibleTrigger>
      <CollapsibleContent className="pt-3">{children}</CollapsibleContent>
    </Collapsible>
  );
}

export { Collapsible, CollapsibleTrigger, CollapsibleContent, CollapsibleSection };
