-- A month's pictures are partitioned again by line: each line has a table of its own in every
-- month (k6_store.picture_YYYYMM_l<line_id>) that only its role may add to and read. Its
-- k6_sync then sends by COPY straight into that table (COPY takes no table under row-level
-- security), and the table's bound keeps every row on the line's own id: another line's id is
-- refused by the bound, another line's table by the rights. Nobody may update, delete or empty
-- them. A month whose table the database already holds pictures in stays one table for all
-- lines, written and read through the row-level security of k6_store.picture as before; the
-- lines send into it through a staging table. The views read k6_store.picture as before.

-- The line's table of a month partitioned by line, made when missing with the rights of the
-- line's role. Returns its name, qualified and quoted. Called with the owner's rights, under
-- the lock that makes partitions (k6_store.ensure_picture_month, k6_store.add_line).
CREATE FUNCTION k6_store.picture_line_table(month_table text, line integer) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    leaf text := format('%s_l%s', month_table, line);
    line_role name := (SELECT lr.role_name FROM k6_store.line_roles lr WHERE lr.line_id = line);
BEGIN
    IF to_regclass(format('k6_store.%I', leaf)) IS NULL THEN
        EXECUTE format('CREATE TABLE k6_store.%I PARTITION OF k6_store.%I FOR VALUES IN (%s)',
                       leaf, month_table, line);
        -- JPEG data does not compress (the month's setting, made sure of).
        EXECUTE format('ALTER TABLE k6_store.%I ALTER COLUMN jpeg SET STORAGE EXTERNAL', leaf);
        IF line_role IS NOT NULL THEN
            EXECUTE format('GRANT SELECT, INSERT ON k6_store.%I TO %I', leaf, line_role);
        END IF;
    END IF;
    RETURN format('k6_store.%I', leaf);
END $$;

-- A month's partition, made partitioned by line with a table for every line there is (a line
-- made later gets its own with k6_store.add_line, or here at its first picture of the month).
-- Returns the calling line's table of the month, or null when the month holds every line in one
-- table (made before this layout) or the login feeds no line.
DROP FUNCTION k6_store.ensure_picture_month(date);
CREATE FUNCTION k6_store.ensure_picture_month(month_start date) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    first date := date_trunc('month', month_start)::date;
    part text := format('picture_%s', to_char(first, 'YYYYMM'));
    own integer := (SELECT lr.line_id FROM k6_store.line_roles lr
                    WHERE lr.role_name = session_user);
    kind "char";
    l integer;
BEGIN
    kind := (SELECT c.relkind FROM pg_class c WHERE c.oid = to_regclass(format('k6_store.%I', part)));
    IF kind = 'r' THEN
        RETURN NULL;
    END IF;
    IF kind = 'p' AND own IS NOT NULL
       AND to_regclass(format('k6_store.%I', format('%s_l%s', part, own))) IS NOT NULL THEN
        RETURN format('k6_store.%I', format('%s_l%s', part, own));
    END IF;
    -- Lines that start a new month at the same moment make the partition once.
    PERFORM pg_advisory_xact_lock(hashtext('k6_store.picture'));
    kind := (SELECT c.relkind FROM pg_class c WHERE c.oid = to_regclass(format('k6_store.%I', part)));
    IF kind = 'r' THEN
        RETURN NULL;
    END IF;
    IF kind IS NULL THEN
        EXECUTE format('CREATE TABLE k6_store.%I PARTITION OF k6_store.picture'
                       ' FOR VALUES FROM (%L) TO (%L) PARTITION BY LIST (line_id)',
                       part, first, (first + interval '1 month')::date);
        EXECUTE format('ALTER TABLE k6_store.%I ALTER COLUMN jpeg SET STORAGE EXTERNAL', part);
    END IF;
    FOR l IN SELECT li.line_id FROM k6_store.line li ORDER BY li.line_id LOOP
        PERFORM k6_store.picture_line_table(part, l);
    END LOOP;
    IF own IS NULL THEN
        RETURN NULL;
    END IF;
    RETURN format('k6_store.%I', format('%s_l%s', part, own));
END $$;

-- As before, and the line's table in every month partitioned by line, its role's to add to and
-- read (also for a line that is there already and gets its role now).
CREATE OR REPLACE FUNCTION k6_store.add_line(line_name text) RETURNS name
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    line_role name := left('k6_line_' || regexp_replace(lower(line_name), '[^a-z0-9_]', '_', 'g'), 63);
    id integer;
    mapped integer;
    part name;
BEGIN
    IF line_name IS NULL OR line_name = '' OR line_name <> btrim(line_name) THEN
        RAISE EXCEPTION 'a line needs a name without spaces around it';
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = line_role) THEN
        EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS'
                       ' NOREPLICATION INHERIT', line_role);
    ELSIF k6_store.role_too_strong(line_role) THEN
        RAISE EXCEPTION 'role % exists and may do more than feed a line', line_role;
    END IF;
    EXECUTE format('GRANT k6_line TO %I', line_role);
    INSERT INTO k6_store.line (name) VALUES (line_name) ON CONFLICT (name) DO NOTHING;
    SELECT l.line_id INTO id FROM k6_store.line l WHERE l.name = line_name;
    SELECT lr.line_id INTO mapped FROM k6_store.line_roles lr WHERE lr.role_name = line_role;
    IF mapped IS NOT NULL AND mapped <> id THEN
        RAISE EXCEPTION 'role % feeds another line already', line_role;
    END IF;
    IF EXISTS (SELECT 1 FROM k6_store.line_roles lr WHERE lr.line_id = id AND lr.role_name <> line_role)
    THEN
        RAISE EXCEPTION 'line % is fed by another role already', line_name;
    END IF;
    INSERT INTO k6_store.line_roles (role_name, line_id) VALUES (line_role, id) ON CONFLICT DO NOTHING;
    PERFORM pg_advisory_xact_lock(hashtext('k6_store.picture'));
    FOR part IN SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
                WHERE i.inhparent = 'k6_store.picture'::regclass AND c.relkind = 'p'
                ORDER BY c.relname LOOP
        EXECUTE format('GRANT SELECT, INSERT ON %s TO %I',
                       k6_store.picture_line_table(part, id), line_role);
    END LOOP;
    RETURN line_role;
END $$;

-- The months a database holds no picture of yet take the new layout now; the others keep
-- theirs, with every row.
DO $$
DECLARE
    m record;
    held boolean;
    l integer;
BEGIN
    FOR m IN SELECT c.relname, pg_get_expr(c.relpartbound, c.oid) AS bound
             FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
             WHERE i.inhparent = 'k6_store.picture'::regclass AND c.relkind = 'r'
             ORDER BY c.relname LOOP
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM k6_store.%I)', m.relname) INTO held;
        CONTINUE WHEN held;
        EXECUTE format('DROP TABLE k6_store.%I', m.relname);
        EXECUTE format('CREATE TABLE k6_store.%I PARTITION OF k6_store.picture %s'
                       ' PARTITION BY LIST (line_id)', m.relname, m.bound);
        EXECUTE format('ALTER TABLE k6_store.%I ALTER COLUMN jpeg SET STORAGE EXTERNAL', m.relname);
        FOR l IN SELECT li.line_id FROM k6_store.line li ORDER BY li.line_id LOOP
            PERFORM k6_store.picture_line_table(m.relname, l);
        END LOOP;
    END LOOP;
END $$;

REVOKE ALL ON FUNCTION k6_store.picture_line_table(text, integer),
    k6_store.ensure_picture_month(date) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION k6_store.ensure_picture_month(date) TO k6_line;
