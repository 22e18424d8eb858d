-- Self-registration: the company of a user who signed up with the
-- self-registration mark is created here, from that user's own metadata, with
-- the user as its owner. The client calls this at every sign-in of such a user,
-- so it must answer the same way once the company exists.
create table public.company_onboardings (
  user_id uuid primary key references auth.users (id) on delete cascade,
  company_id uuid not null references public.companies (id) on delete cascade,
  created_at timestamptz not null default now()
);

alter table public.company_onboardings enable row level security;
revoke all on public.company_onboardings from public, anon, authenticated;
grant select, insert, update, delete on public.company_onboardings to service_role;

create function public.finalize_company_onboarding() returns jsonb
language plpgsql volatile security definer set search_path = public as $$
declare
  v_uid uuid := auth.uid();
  v_user auth.users%rowtype;
  v_meta jsonb;
  v_company_id uuid;
  v_name text;
begin
  if v_uid is null then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;
  -- The user's row lock serialises two sign-ins racing to create the company.
  select * into v_user from auth.users where id = v_uid for update;
  if not found then
    raise exception 'Utente non autenticato' using errcode = '42501';
  end if;

  select o.company_id into v_company_id from public.company_onboardings o where o.user_id = v_uid;
  if found then
    return jsonb_build_object('company_id', v_company_id);
  end if;

  v_meta := coalesce(v_user.raw_user_meta_data, '{}'::jsonb);
  if v_meta -> 'onboarding_self_signup' is distinct from 'true'::jsonb then
    raise exception 'Nessuna registrazione azienda in sospeso.' using errcode = 'P0001';
  end if;
  v_name := btrim(coalesce(v_meta ->> 'company_name', ''));
  if v_name = '' then
    raise exception 'Nome azienda mancante.' using errcode = '22023';
  end if;

  insert into public.companies (name, vat_number, tax_code, email)
  values (v_name,
          nullif(btrim(coalesce(v_meta ->> 'vat_number', '')), ''),
          nullif(btrim(coalesce(v_meta ->> 'tax_code', '')), ''),
          v_user.email)
  returning id into v_company_id;

  insert into public.company_members (company_id, user_id, role, active, first_name, last_name, email)
  values (v_company_id, v_uid, 'owner', true,
          nullif(btrim(coalesce(v_meta ->> 'first_name', '')), ''),
          nullif(btrim(coalesce(v_meta ->> 'last_name', '')), ''),
          v_user.email);

  insert into public.company_onboardings (user_id, company_id) values (v_uid, v_company_id);
  return jsonb_build_object('company_id', v_company_id);
end
$$;

revoke all on function public.finalize_company_onboarding() from public;
grant execute on function public.finalize_company_onboarding() to authenticated;
